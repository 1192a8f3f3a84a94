#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace varnoli {

// What the updater remembers between launches: "update-state.json" in the data folder.
struct UpdateState {
    static constexpr int64_t currentSchema = 1;
    static constexpr const char* fileName = "update-state.json";

    int64_t lastCheckMs = 0;
    std::string etag;
    int64_t dismissedBuild = 0;
    // The last check that failed since the last one that succeeded (0: none), and why: "network"
    // (the server was not reached), "answer" (its answer could not be used) or "feed" (no https feed
    // address). Written only while it stands.
    int64_t lastFailedCheckMs = 0;
    std::string lastFailure;

    // The empty state when the file is missing, unreadable, damaged or of another schema.
    static UpdateState load(const std::filesystem::path& file);
    // Atomic; a failure goes to UpdateLog::error only.
    void save(const std::filesystem::path& file, std::optional<unsigned> mode) const;
    bool isDue(double intervalSeconds, int64_t now) const;
    static int64_t nowMs();
    bool operator==(const UpdateState&) const = default;
};

}  // namespace varnoli
