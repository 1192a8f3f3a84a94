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

// Every command a user runs, with what it takes, in the order the usage lists them.
struct Synopsis {
    std::string_view command;
    std::string_view arguments;
};
constexpr Synopsis synopses[] = {
    {"show", ""}, {"search", ""}, {"settings", ""}, {"migrate-store", "[--dry-run]"}, {"mcp", ""},
    {"pins", "export <file> [--include-secrets]"}, {"pins", "import <file> [--yes]"},
    {"dictate-file", "<path> [--mode fast|format|translate]"}, {"hud-demo", "[seconds]"},
    {"sticky-demo", "[seconds]"}, {"readback-demo", "[seconds]"}, {"insert-demo", "[seconds]"},
    {"outcome-demo", "[seconds]"}, {"warmup-demo", "[seconds]"}, {"input-source-demo", ""}, {"log-demo", ""},
    {"drift-demo", ""}, {"hotkeys", "[seconds]"}, {"activation-demo", ""}, {"permissions", ""},
    {"languages", "[code]"}, {"--version", ""},
};

std::string spelled(const Synopsis& each) {
    return std::string(each.command) + (each.arguments.empty() ? "" : " ") + std::string(each.arguments);
}

std::string joined(Words::const_iterator first, Words::const_iterator last) {
    std::string text;
    for (; first != last; ++first) text += (text.empty() ? "" : " ") + *first;
    return text;
}

// What is wrong with the words after a known command; none when the command is not one of ours.
std::optional<std::string> problemAfter(const std::string& command, const Words& rest) {
    const std::string after = joined(rest.begin(), rest.end());
    if (command == "dictate-file") {
        if (rest.empty() || rest[0].empty()) return "dictate-file needs the WAV file to recognise";
        if (rest[0].starts_with("--")) return "dictate-file needs the file before its options: " + after;
        if (rest.size() < 2) return std::nullopt;
        if (rest[1] != "--mode") return "dictate-file: unknown option: " + rest[1];
        if (rest.size() == 2) return "--mode needs one of fast, format or translate";
        if (rest.size() > 3) return "dictate-file: too many words: " + after;
        return "dictate-file: unknown mode: " + rest[2] + " (fast, format or translate)";
    }
    if (command == "pins") {
        if (rest.empty()) return std::string("pins needs export or import");
        if (rest[0] != "export" && rest[0] != "import") return "pins: unknown subcommand: " + rest[0] + " (export or import)";
        const std::string& action = rest[0];
        if (rest.size() < 2 || rest[1].empty()) return "pins " + action + " needs the file to " + (action == "export" ? "write" : "read");
        if (rest[1].starts_with("-")) return "pins " + action + " needs the file before its options: " + rest[1];
        if (rest.size() > 3) return "pins " + action + ": too many words: " + after;
        if (rest.size() < 3) return std::nullopt;
        return "pins " + action + ": unknown option: " + rest[2] + " (only " +
               (action == "export" ? "--include-secrets" : "--yes") + ")";
    }
    if (command == "migrate-store") {
        if (rest.empty()) return std::nullopt;
        if (rest.size() > 1) return "migrate-store: too many words: " + after;
        return "migrate-store: unknown option: " + after + " (only --dry-run)";
    }
    if (command == "languages") {
        if (rest.empty()) return std::nullopt;
        if (rest.size() > 1) return "languages takes one language code: " + after;
        return "languages: unknown option: " + after;
    }
    for (const Synopsis& each : synopses) {
        if (each.command != command) continue;
        if (each.arguments == "[seconds]")
            return command + " takes one number of seconds, more than 0 and at most 600: " + after;
        return command + " takes nothing after it: " + after;
    }
    if (command == "-h" || command == "--help") return command + " takes nothing after it: " + after;
    return std::nullopt;
}

}  // namespace

Refusal refusal(const std::vector<std::string>& words) {
    if (!words.empty()) {
        const std::string& command = words[0];
        if (auto problem = problemAfter(command, Words(words.begin() + 1, words.end()))) {
            std::string lines;
            for (const Synopsis& each : synopses)
                if (each.command == command) lines += (lines.empty() ? "" : "\n") + ("usage: varnoli " + spelled(each));
            return {*problem, lines.empty() ? usage() : lines};
        }
    }
    return {"unknown argument: " + joined(words.begin(), words.end()), usage()};
}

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
        std::string listed;
        for (const Synopsis& each : synopses) listed += (listed.empty() ? "" : " | ") + spelled(each);
        return "usage: varnoli [" + listed + "]";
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
