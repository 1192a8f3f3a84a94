#pragma once
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace varnoli {

// What one process of the program does, decided once from its launch arguments: become the
// running instance, hand a word to it, or run one command and end.
struct LaunchMode {
    // "show", "search" or "settings", sent to the running instance.
    struct Client {
        std::string word;
        bool operator==(const Client&) const = default;
    };
    struct PinsExport {
        std::string path;
        bool includeSecrets = false;
        bool operator==(const PinsExport&) const = default;
    };
    // Without `apply` only a preview.
    struct PinsImport {
        std::string path;
        bool apply = false;
        bool operator==(const PinsImport&) const = default;
    };
    struct MigrateStore {
        bool dryRun = false;
        bool operator==(const MigrateStore&) const = default;
    };
    struct DictateFile {
        std::string path;
        std::string mode;  // one of LaunchArguments::dictationModes
        bool operator==(const DictateFile&) const = default;
    };
    // The demonstrations that run for a number of seconds.
    struct HudDemo {
        double seconds = 0;
        bool operator==(const HudDemo&) const = default;
    };
    struct StickyDemo {
        double seconds = 0;
        bool operator==(const StickyDemo&) const = default;
    };
    struct ReadbackDemo {
        double seconds = 0;
        bool operator==(const ReadbackDemo&) const = default;
    };
    struct Hotkeys {
        double seconds = 0;
        bool operator==(const Hotkeys&) const = default;
    };
    struct InsertDemo {
        double seconds = 0;
        bool operator==(const InsertDemo&) const = default;
    };
    struct OutcomeDemo {
        double seconds = 0;
        bool operator==(const OutcomeDemo&) const = default;
    };
    struct WarmUpDemo {
        double seconds = 0;
        bool operator==(const WarmUpDemo&) const = default;
    };
    struct Languages {
        std::optional<std::string> code;
        bool operator==(const Languages&) const = default;
    };
    // The words after "installer-helper", checked later by the installer.
    struct InstallerHelper {
        std::vector<std::string> words;
        bool operator==(const InstallerHelper&) const = default;
    };
    // Arguments that fit no rule: every word, the first included.
    struct Unknown {
        std::vector<std::string> words;
        bool operator==(const Unknown&) const = default;
    };
    // Become the running instance.
    struct Daemon {
        bool operator==(const Daemon&) const = default;
    };
    struct McpBridge {
        bool operator==(const McpBridge&) const = default;
    };
    struct InputSourceDemo {
        bool operator==(const InputSourceDemo&) const = default;
    };
    struct ActivationDemo {
        bool operator==(const ActivationDemo&) const = default;
    };
    struct LogDemo {
        bool operator==(const LogDemo&) const = default;
    };
    struct DriftDemo {
        bool operator==(const DriftDemo&) const = default;
    };
    struct Permissions {
        bool operator==(const Permissions&) const = default;
    };
    struct Help {
        bool operator==(const Help&) const = default;
    };
    struct Version {
        bool operator==(const Version&) const = default;
    };

    using Value = std::variant<Client, PinsExport, PinsImport, MigrateStore, DictateFile, HudDemo, StickyDemo,
                               ReadbackDemo, Hotkeys, InsertDemo, OutcomeDemo, WarmUpDemo, Languages,
                               InstallerHelper, Unknown, Daemon, McpBridge, InputSourceDemo, ActivationDemo,
                               LogDemo, DriftDemo, Permissions, Help, Version>;
    Value value;

    template <typename Case>
        requires std::is_constructible_v<Value, Case>
    LaunchMode(Case mode) : value(std::move(mode)) {}

    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
    bool operator==(const LaunchMode&) const = default;
};

}  // namespace varnoli
