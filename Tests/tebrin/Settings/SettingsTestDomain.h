#pragma once
// A settings domain of the test's own: the preferences, the log, the data folder and the dictation
// configuration folder all live in one temporary folder, so no test touches the real settings.
// Create it first in a test, before anything reads a setting or logs.
#include "Support/TestSupport.h"
#include "tebrin/Foundations/Logger.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace varnoli::test {

class SettingsTestDomain {
public:
    static constexpr const char* suite = "settings-test";

    SettingsTestDomain()
        : config_("XDG_CONFIG_HOME", (dir_ / "config").string()),
          suite_("TEBRIN_DEFAULTS_SUITE", suite),
          managed_("VARNOLI_MANAGED_PREFS_DIR", (dir_ / "managed").string()),
          logs_("VARNOLI_LOG_DIR", (dir_ / "logs").string()),
          home_("TEBRIN_HOME", (dir_ / "home").string()),
          dictation_("VARNOLI_CONFIG_DIR", (dir_ / "dictation").string()),
          debug_("TEBRIN_DEBUG", std::nullopt),
          language_("LANGUAGE", "en"),
          all_("LC_ALL", std::nullopt) {
        std::filesystem::create_directories(dir_ / "config/varnoli");
        std::filesystem::create_directories(dir_ / "managed");
    }

    const TempDir& dir() const { return dir_; }
    std::filesystem::path file() const { return dir_ / "config/varnoli" / (std::string(suite) + ".json"); }

    // Replaces the domain's stored values, as a user editing the file would.
    void store(const nlohmann::json& values) const { writeFile(file(), values.dump(2)); }
    // Values forced by a managed profile.
    void force(const nlohmann::json& values) const {
        writeFile(dir_ / "managed" / (std::string(suite) + ".json"), values.dump());
    }
    nlohmann::json stored() const {
        std::string text = readFile(file());
        return text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text);
    }

    // The log lines written since the last call, as "[LEVEL] message".
    std::vector<std::string> newLines() {
        appLog().flush();
        std::string text = readFile(dir_ / "logs" / Logger::fileName);
        std::vector<std::string> lines;
        size_t start = consumed_;
        for (size_t end; start < text.size() && (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = text.substr(start, end - start);
            if (size_t at = line.find(" ["); at != std::string::npos) lines.push_back(line.substr(at + 1));
        }
        consumed_ = start;
        return lines;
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
    TempDir dir_;
    ScopedEnv config_, suite_, managed_, logs_, home_, dictation_, debug_, language_, all_;
    size_t consumed_ = 0;
};

}  // namespace varnoli::test
