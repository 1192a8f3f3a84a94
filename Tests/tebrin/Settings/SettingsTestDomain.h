#pragma once
// The settings domain of a private test home (DictationTestHome), with the means to write it as a
// user would, force values as a managed profile would, and read the log line by line. Create it
// first in a test, before anything reads a setting or logs.
#include "tebrin/Settings/DictationTestHome.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace varnoli::test {

class SettingsTestDomain {
public:
    static constexpr const char* domain = "jp.varnoli.app";

    SettingsTestDomain() {
        std::filesystem::create_directories(home_.dir / "settings/varnoli");
        std::filesystem::create_directories(home_.dir / "managed");
    }

    const TempDir& dir() const { return home_.dir; }
    std::filesystem::path file() const { return home_.dir / "settings/varnoli" / (std::string(domain) + ".json"); }

    // Replaces the domain's stored values, as a user editing the file would.
    void store(const nlohmann::json& values) const { writeFile(file(), values.dump(2)); }
    // Values forced by a managed profile.
    void force(const nlohmann::json& values) const {
        writeFile(home_.dir / "managed" / (std::string(domain) + ".json"), values.dump());
    }
    nlohmann::json stored() const {
        std::string text = readFile(file());
        return text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text);
    }

    // The log lines written since the last call, as "[LEVEL] message".
    std::vector<std::string> newLines() {
        std::vector<std::string> all = home_.logLines();
        std::vector<std::string> fresh(all.begin() + std::min(consumed_, all.size()), all.end());
        consumed_ = all.size();
        return fresh;
    }
    // The messages of the new lines of one level ("ERROR", "INFO"); the other new lines are dropped.
    std::vector<std::string> newMessages(const std::string& level) {
        std::vector<std::string> messages;
        const std::string marker = "[" + level + "] ";
        for (const std::string& line : newLines())
            if (line.starts_with(marker)) messages.push_back(line.substr(marker.size()));
        return messages;
    }
    std::vector<std::string> newErrors() { return newMessages("ERROR"); }

private:
    DictationTestHome home_;
    ScopedEnv all_{"LC_ALL", std::nullopt};
    size_t consumed_ = 0;
};

}  // namespace varnoli::test
