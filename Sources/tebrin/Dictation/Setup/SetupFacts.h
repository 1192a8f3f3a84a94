#pragma once
#include "tebrin/Dictation/Setup/SetupServerTrouble.h"

#include <optional>
#include <string>

namespace varnoli {

struct Config;

// Where the user's speech and text go, for the one line on the microphone page.
struct SetupPrivacy {
    struct Formatting {
        enum class Kind { external, thisMac, server };
        Kind kind = Kind::thisMac;
        std::string name;  // for `external`: the outside service's name
        static Formatting external(std::string name) { return {Kind::external, std::move(name)}; }
        friend bool operator==(const Formatting&, const Formatting&) = default;
    };
    bool audioToServer = false;
    Formatting formatting;
    friend bool operator==(const SetupPrivacy&, const SetupPrivacy&) = default;

    static SetupPrivacy probe(const Config& config);
};

// The two grants as the running instance reads them: this desktop asks no permission for the
// microphone, and Accessibility is whether the program can post key events.
struct SetupGrants {
    bool microphone = false;
    bool accessibility = false;
};

// Everything the step rules look at.
struct SetupFacts {
    bool usesAppleRecognition = false;
    bool microphoneGranted = false;
    bool accessibilityGranted = false;
    bool modelInstalled = false;
    bool whisperCLIReady = true;
    bool clipboardHistoryChoiceMade = false;
    bool dictationTried = false;
    bool modelDownloading = false;
    SetupPrivacy privacy;
    bool fnKeyMissing = false;
    std::optional<SetupServerTrouble> serverTrouble;
    bool practiceListening = false;
    bool holdKeyBound = true;
    bool handsFreeKeyBound = true;
    std::optional<std::string> voiceKeyHoldOverride;
    std::optional<std::string> voiceKeyHandsFreeOverride;
    bool wrongWayTry = false;
    bool microphoneRefused = false;
    friend bool operator==(const SetupFacts&, const SetupFacts&) = default;

    // The facts from the grants, the model files and the settings, without a window.
    static SetupFacts probe(const Config& config, const SetupGrants& grants);
};

}  // namespace varnoli
