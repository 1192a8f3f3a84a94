#include "TebrinAPI/Pins/PinSyncSpace.h"

#include <nlohmann/json.hpp>

namespace varnoli::PinSyncSpace {

std::filesystem::path spaceFolder(const std::filesystem::path& picked, bool holdsSpaceFile) {
    std::filesystem::path last = picked.filename().empty() ? picked.parent_path().filename() : picked.filename();
    if (holdsSpaceFile || last == defaultFolderName) return picked;
    return picked / defaultFolderName;
}

std::optional<std::string> spaceFileBytes(std::string_view id, int64_t createdAtMillis) {
    nlohmann::json object = {
        {"createdAt", createdAtMillis}, {"format", spaceFormat}, {"id", id}, {"version", 1}};
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string deviceFileName(std::string_view deviceId) {
    return std::string(deviceId) + std::string(deviceFileExtension);
}

bool isPlaceholder(std::string_view entryName) {
    return entryName.starts_with(".") && entryName.ends_with(".icloud");
}

std::string placeholderName(std::string_view fileName) { return "." + std::string(fileName) + ".icloud"; }

}  // namespace varnoli::PinSyncSpace
