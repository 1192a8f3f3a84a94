#pragma once
#include "tebrin/History/MigrateStore.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The steps of the store migration: reading rows, converting one legacy row, moving blobs and
// writing the converted store.
namespace varnoli::MigrateStore {

// The rows of the store: objects with at least one member and a textual "kind"; other lines drop.
std::vector<nlohmann::json> decodeRows(const std::string& bytes);

struct Converted {
    nlohmann::json row;
    bool resolved = false;
    std::optional<Rename> rename;
};
Converted convertRow(const nlohmann::json& legacy, const std::string& owner, const std::filesystem::path& blobsDir);

// Carries out the moves in order, skipping those whose target exists or whose source is gone;
// undoes them all and throws MigrationError when one fails. The moves carried out.
std::vector<Rename> applyRenames(const std::vector<Rename>& renames);
void rollback(const std::vector<Rename>& done);
// Compact lines with sorted keys, swapped in through a temporary file beside the store.
void writeStore(const std::vector<nlohmann::json>& rows, const std::filesystem::path& storePath);

}  // namespace varnoli::MigrateStore
