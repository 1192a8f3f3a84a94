#pragma once
#include "Support/TestSupport.h"
#include "tebrin/Foundations/Logger.h"

#include <filesystem>
#include <string>
#include <vector>

namespace varnoli::test {

// A private home for one test: the settings domain, the data folder, the cache folder, the
// dictation configuration folder ("config" inside it) and the log all live in a temporary folder,
// and the desktop's language is English unless the test says otherwise.
struct DictationTestHome {
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv data{"XDG_DATA_HOME", (dir / "share").string()};
    ScopedEnv cache{"XDG_CACHE_HOME", std::nullopt};  // ~/.cache, in whichever home the test gives
    ScopedEnv settings{"XDG_CONFIG_HOME", (dir / "settings").string()};
    ScopedEnv managed{"VARNOLI_MANAGED_PREFS_DIR", (dir / "managed").string()};
    ScopedEnv suite{"TEBRIN_DEFAULTS_SUITE", std::nullopt};
    ScopedEnv tebrinHome{"TEBRIN_HOME", (dir / "data").string()};
    ScopedEnv configDir{"VARNOLI_CONFIG_DIR", (dir / "config").string()};
    ScopedEnv logDir{"VARNOLI_LOG_DIR", (dir / "logs").string()};
    ScopedEnv language{"LANGUAGE", "en"};
    ScopedEnv debug{"TEBRIN_DEBUG", std::nullopt};

    std::filesystem::path config() const { return dir / "config"; }

    // The log's lines so far without their time stamps: "[INFO] message".
    std::vector<std::string> logLines() const {
        appLog().flush();
        std::vector<std::string> lines;
        std::string text = readFile(dir / "logs" / Logger::fileName);
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = text.substr(start, end - start);
            size_t bracket = line.find(" [");
            lines.push_back(bracket == std::string::npos ? line : line.substr(bracket + 1));
        }
        return lines;
    }
};

}  // namespace varnoli::test
