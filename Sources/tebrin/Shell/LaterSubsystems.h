#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryLearningHost.h"
#include "tebrin/Dictation/Formatting/VoiceEditHost.h"
#include "tebrin/Dictation/HUD/DictationHUDHost.h"
#include "tebrin/Dictation/Insertion/Delivery.h"
#include "tebrin/Dictation/Service/DictationMode.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Popup/ClipboardAppConflict.h"
#include "tebrin/ClipboardSettings/SettingsWindowHost.h"
#include "tebrin/Popup/PopupHost.h"
#include "tebrin/Remote/RelayHost.h"
#include "tebrin/Update/UpdaterHost.h"

#include <optional>
#include <string>

namespace varnoli {

class History;
class StatusItemController;

// What the application delegate asks of the subsystems that this build does not have yet: sticky
// notes, read-back and translation, the setup
// assistant and the dictation service account. Each is one small interface; the
// *StandIn classes below do nothing (the windows say so in the log) until the subsystem's own
// implementation takes their place. The popup's, the settings window's, the updater's and the
// relay's interfaces live with those subsystems; their stand-ins stay here.

// What decided whether this launch is a first run.
struct FirstRunFacts {
    int preferenceKeys = 0;      // keys in the settings domain
    bool setupSeen = false;      // "setup_assistant_seen_revision" is set
    bool createdHome = false;    // the data folder was made by this launch
    bool firstRun() const { return preferenceKeys == 0 && !setupSeen && createdHome; }
};

class SetupAssistantHost {
public:
    virtual ~SetupAssistantHost() = default;
    // Whether this program has the assistant to open.
    virtual bool available() const { return true; }
    // The launch's one line about the first run and whether the assistant was opened.
    virtual std::string describeFirstRun(const FirstRunFacts& facts, bool opened) = 0;
    // The step to resume after a quit in the middle of the assistant; none when there is none.
    virtual std::optional<std::string> stepToResume(double now) = 0;
    virtual void open() = 0;
    virtual void openAt(const std::string& step) = 0;
    virtual void cancelDownloads() = 0;
    // The key practice: a voice key pressed, and whether the practice runs (a format key then
    // dictates fast).
    virtual void countVoiceKey(DictationMode mode, bool handsFree) = 0;
    virtual bool practisingKeys() = 0;
    // A dictation ended without text ("failed", "keptForRetry", "nothingTranscribed", "cancelled").
    virtual void dictationEnded(const std::string& ending) = 0;
};

// ---- Stand-ins ----

namespace later_detail {
inline void notInThisBuild(const std::string& what) {
    appLog().log(LogLevel::info, what + ": not available in this build");
}
// For what runs once per dictation: only where debug logging is on.
inline void notInThisBuildDebug(const std::string& what) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, what + ": not available in this build");
}
}  // namespace later_detail

class SetupAssistantStandIn final : public SetupAssistantHost {
public:
    std::string describeFirstRun(const FirstRunFacts& facts, bool opened) override {
        auto yesNo = [](bool value) { return std::string(value ? "yes" : "no"); };
        return "first run: " + yesNo(facts.firstRun()) + " (settings keys " + std::to_string(facts.preferenceKeys) +
               ", setup seen " + yesNo(facts.setupSeen) + ", data folder made now " + yesNo(facts.createdHome) +
               "), setup assistant opened: " + yesNo(opened);
    }
    bool available() const override { return false; }
    std::optional<std::string> stepToResume(double) override { return std::nullopt; }
    void open() override { later_detail::notInThisBuild("setup assistant"); }
    void openAt(const std::string& step) override { later_detail::notInThisBuild("setup assistant (" + step + ")"); }
    void cancelDownloads() override {}
    void countVoiceKey(DictationMode, bool) override {}
    bool practisingKeys() override { return false; }
    void dictationEnded(const std::string&) override {}
};

class PopupStandIn final : public PopupHost {
public:
    void show() override { later_detail::notInThisBuild("popup"); }
    bool isVisible() override { return false; }
    void closeForOtherWindow() override {}
    void warnAboutRunningPredecessors() override { ClipboardAppConflict::warnAboutRunningPredecessors(); }
};

class SettingsWindowStandIn final : public SettingsWindowHost {
public:
    void show(const std::optional<std::string>& tab, bool advanced) override {
        later_detail::notInThisBuild("settings window (tab " + tab.value_or("none") +
                                     (advanced ? ", advanced" : "") + ")");
    }
};

}  // namespace varnoli
