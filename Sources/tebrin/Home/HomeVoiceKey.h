#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varnoli {

struct Config;

// The voice key as the home window draws it: one cap per modifier and key, left to right, a name
// for people and how the key is used. Caps name this keyboard's keys: the voice key "fn" is Right
// Ctrl, and the modifiers print "ctrl", "alt", "super" and "shift".
struct HomeVoiceKey {
    struct Modifier {
        std::string symbol;  // a small mark at the top right ("⇧" for shift, else none)
        std::string word;    // the modifier's name, lower case
        bool operator==(const Modifier&) const = default;
    };
    struct Key {
        std::string text;
        bool operator==(const Key&) const = default;
    };
    struct Fn {
        bool operator==(const Fn&) const = default;
    };
    using Face = std::variant<Modifier, Key, Fn>;
    enum class Gesture { hold, doublePress, press };

    std::vector<Face> faces;
    std::string label;
    std::optional<Gesture> gesture;
    bool operator==(const HomeVoiceKey&) const = default;

    // The hold key when it is usable, else the hands-free key, else the empty key.
    static HomeVoiceKey make(const Config& config);
    // A single key ("fn", "option", ...) or a chord ("ctrl+shift+space"); the empty key when the
    // chord does not read.
    static HomeVoiceKey make(const std::string& spec, std::optional<Gesture> gesture);
    // "control", "option", "shift", anything else the command modifier.
    static Modifier modifier(const std::string& name);
};

}  // namespace varnoli
