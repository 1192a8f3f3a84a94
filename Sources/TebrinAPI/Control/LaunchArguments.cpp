#include "TebrinAPI/Control/LaunchArguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace varnoli::LaunchArguments {
namespace {

using Words = std::vector<std::string>;

bool isLauncherWord(const std::string& word) {
    // The process-serial-number word a desktop launcher may add, and the installer's one-time
    // launch-at-login choice, which the running instance reads from its own arguments.
    return word.starts_with("-psn_") || word == suiteLaunchAtLoginOn || word == suiteLaunchAtLoginOff;
}

// The whole word as a number of seconds in (0, 600]; the default without a word.
std::optional<double> secondsFrom(const Words& rest) {
    if (rest.empty()) return defaultHUDDemoSeconds;
    if (rest.size() != 1) return std::nullopt;
    const std::string& word = rest[0];
    const char* first = word.data();
    const char* last = first + word.size();
    if (first != last && *first == '+') ++first;  // a sign the usual text-to-number conversion allows
    double value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || word.empty()) return std::nullopt;
    if (!(value > 0 && value <= 600)) return std::nullopt;  // also rejects NaN
    return value;
}

template <typename Demo>
std::optional<LaunchMode> demo(const Words& rest) {
    auto seconds = secondsFrom(rest);
    if (!seconds) return std::nullopt;
    return LaunchMode(Demo{*seconds});
}

std::optional<LaunchMode> pins(const Words& rest) {
    if (rest.size() < 2) return std::nullopt;
    const std::string& file = rest[1];
    if (file.empty() || file.starts_with("-")) return std::nullopt;
    bool withOption = rest.size() == 3;
    if (rest.size() > 3) return std::nullopt;
    if (rest[0] == "export") {
        if (withOption && rest[2] != "--include-secrets") return std::nullopt;
        return LaunchMode(LaunchMode::PinsExport{file, withOption});
    }
    if (rest[0] == "import") {
        if (withOption && rest[2] != "--yes") return std::nullopt;
        return LaunchMode(LaunchMode::PinsImport{file, withOption});
    }
    return std::nullopt;
}

std::optional<LaunchMode> dictateFile(const Words& rest) {
    if (rest.empty()) return std::nullopt;
    const std::string& path = rest[0];
    if (path.empty() || path.starts_with("--")) return std::nullopt;
    if (rest.size() == 1) return LaunchMode(LaunchMode::DictateFile{path, std::string(defaultDictationMode)});
    if (rest.size() != 3 || rest[1] != "--mode") return std::nullopt;
    if (std::find(dictationModes.begin(), dictationModes.end(), rest[2]) == dictationModes.end()) return std::nullopt;
    return LaunchMode(LaunchMode::DictateFile{path, rest[2]});
}

std::optional<LaunchMode> languages(const Words& rest) {
    if (rest.empty()) return LaunchMode(LaunchMode::Languages{});
    if (rest.size() != 1 || rest[0].empty() || rest[0].starts_with("-")) return std::nullopt;
    return LaunchMode(LaunchMode::Languages{rest[0]});
}

// A command that takes no further words.
template <typename Mode>
std::optional<LaunchMode> bare(const Words& rest, Mode mode = {}) {
    if (!rest.empty()) return std::nullopt;
    return LaunchMode(std::move(mode));
}

std::optional<LaunchMode> command(const std::string& word, const Words& rest) {
    if (word == "show" || word == "search" || word == "settings") return bare(rest, LaunchMode::Client{word});
    if (word == "migrate-store") {
        if (rest.empty()) return LaunchMode(LaunchMode::MigrateStore{false});
        if (rest.size() == 1 && rest[0] == "--dry-run") return LaunchMode(LaunchMode::MigrateStore{true});
        return std::nullopt;
    }
    if (word == "mcp") return bare<LaunchMode::McpBridge>(rest);
    if (word == "pins") return pins(rest);
    if (word == "dictate-file") return dictateFile(rest);
    if (word == "hud-demo") return demo<LaunchMode::HudDemo>(rest);
    if (word == "sticky-demo") return demo<LaunchMode::StickyDemo>(rest);
    if (word == "insert-demo") return demo<LaunchMode::InsertDemo>(rest);
    if (word == "readback-demo") return demo<LaunchMode::ReadbackDemo>(rest);
    if (word == "hotkeys") return demo<LaunchMode::Hotkeys>(rest);
    if (word == "outcome-demo") return demo<LaunchMode::OutcomeDemo>(rest);
    if (word == "warmup-demo") return demo<LaunchMode::WarmUpDemo>(rest);
    if (word == "input-source-demo") return bare<LaunchMode::InputSourceDemo>(rest);
    if (word == "activation-demo") return bare<LaunchMode::ActivationDemo>(rest);
    if (word == "log-demo") return bare<LaunchMode::LogDemo>(rest);
    if (word == "drift-demo") return bare<LaunchMode::DriftDemo>(rest);
    if (word == "permissions") return bare<LaunchMode::Permissions>(rest);
    if (word == "languages") return languages(rest);
    if (word == "installer-helper") return LaunchMode(LaunchMode::InstallerHelper{rest});
    if (word == "-h" || word == "--help") return bare<LaunchMode::Help>(rest);
    if (word == "--version") return bare<LaunchMode::Version>(rest);
    return std::nullopt;
}

}  // namespace

bool isCocoaStyleArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.size() % 2 != 0) return false;
    for (size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& key = arguments[i];
        if (!key.starts_with("-") || key == "-") return false;
        if (arguments[i + 1].starts_with("-")) return false;
    }
    return true;
}

LaunchMode parse(const std::vector<std::string>& arguments) {
    Words words;
    for (const auto& word : arguments)
        if (!isLauncherWord(word)) words.push_back(word);
    if (words.empty()) return LaunchMode::Daemon{};

    const std::string& first = words[0];
    bool exempt = first == "-h" || first == "--help" || first == "--version";
    if (first.starts_with("-") && !exempt && isCocoaStyleArguments(words)) return LaunchMode::Daemon{};

    Words rest(words.begin() + 1, words.end());
    if (auto mode = command(first, rest)) return *mode;
    return LaunchMode::Unknown{words};
}

std::string usage(bool macAppStore) {
    if (!macAppStore) {
        return "usage: varnoli [show | search | settings | migrate-store [--dry-run] | mcp | "
               "pins export <file> [--include-secrets] | pins import <file> [--yes] | "
               "dictate-file <path> [--mode fast|format|translate] | hud-demo [seconds] | "
               "sticky-demo [seconds] | readback-demo [seconds] | insert-demo [seconds] | "
               "outcome-demo [seconds] | warmup-demo [seconds] | input-source-demo | log-demo | "
               "drift-demo | hotkeys [seconds] | activation-demo | permissions | languages [code] | --version]";
    }
    std::string modes;
    for (auto mode : storeDictationModes) modes += (modes.empty() ? "" : "|") + std::string(mode);
    return "usage: varnoli [migrate-store [--dry-run] "
           "| dictate-file <path> [--mode " + modes + "] "
           "| hud-demo [seconds] | sticky-demo [seconds] "
           "| outcome-demo [seconds] | warmup-demo [seconds] "
           "| log-demo | drift-demo "
           "| hotkeys [seconds] | activation-demo | permissions "
           "| languages [code] | --version]";
}

std::string usage() { return usage(false); }

}  // namespace varnoli::LaunchArguments
