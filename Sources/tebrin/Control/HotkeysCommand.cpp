// `varnoli hotkeys`: how the dictation keys of the settings are set up, and whether they really
// register and fire, with callbacks that print each key event instead of dictating.
#include "Platform/GlobalHotkeys.h"
#include "tebrin/Control/DemoCommands.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Dictation/Keys/DictationHotkeys.h"
#include "tebrin/Dictation/Keys/HotkeyConflicts.h"
#include "tebrin/Dictation/Keys/TriggerLabel.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Shell/AppInstance.h"

#include <algorithm>
#include <set>

namespace varnoli {
namespace {


// The desktop's hotkey service, noting which combinations are live. A slot whose registration
// failed keeps its configured text as its entry, so the entry alone cannot tell a live key from a
// dead one.
class LiveCombinations final : public GlobalHotkeys {
public:
    // Takes ownership of the desktop service; each call is passed on to it, and only the
    // bookkeeping in live_ is added here.
    explicit LiveCombinations(std::unique_ptr<GlobalHotkeys> desktop) : desktop_(std::move(desktop)) {}
    void setHandler(Handler handler) override { desktop_->setHandler(std::move(handler)); }
    int32_t add(uint32_t id, uint32_t keyCode, uint32_t modifiers) override {
        const int32_t status = desktop_->add(id, keyCode, modifiers);
        // Only status 0 counts as registered. A refused combination stays out of live_, and that
        // absence is what unregisteredSlots later reads as a dead key.
        if (status == 0) live_[id] = {keyCode, modifiers};
        return status;
    }
    void remove(uint32_t id) override {
        live_.erase(id);
        desktop_->remove(id);
    }
    // Builds a fresh set by value, so the result stays valid after remove() has emptied live_. The
    // ids are dropped: two ids holding the same key code and modifiers give one element.
    std::set<std::pair<uint32_t, uint32_t>> live() const {
        std::set<std::pair<uint32_t, uint32_t>> combinations;
        for (const auto& [id, combination] : live_) combinations.insert(combination);
        return combinations;
    }

private:
    std::unique_ptr<GlobalHotkeys> desktop_;
    // Registration id to {key code, modifiers}, the same pair that parseQuietly yields for a
    // trigger text, so the two can be compared directly.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> live_;
};

void hotkeysLine(const std::string& line) { demo::print("hotkeys: " + line); }

// Single keys are matched by their exact text in the config's list. They are judged by their
// gesture binding, not by the combinations the desktop service holds.
bool isSingleKey(const std::string& trigger) {
    return std::find(Config::singleKeys.begin(), Config::singleKeys.end(), trigger) != Config::singleKeys.end();
}

// False for text that does not parse and for a combination that does not stand apart from ordinary
// typing; either way the slot cannot be expected to register it.
bool usableCombination(const std::string& trigger) {
    auto spec = HotkeyManager::parseQuietly(trigger);
    return spec && HotkeyManager::standsApartFromTyping(spec->keyCode, spec->modifiers);
}

std::string slotLine(RecordSlot slot, const Config& config) {
    const std::string& configured = RecordSlots::key(slot, config);
    std::string line = "  " + std::string(rawValue(slot)) + ": configured=" + configured +
                       " press=" + std::string(rawValue(RecordSlots::press(slot, config))) +
                       " runs=" + std::string(rawValue(RecordSlots::mode(slot, config)));
    // The effective trigger is printed only when it differs from the configured text, so a line
    // without "effective=" means either that the slot keeps its own trigger or that there is no
    // effective one.
    if (auto effective = HotkeyConflicts::effectiveTrigger(slot, config); effective && effective->spec != configured)
        line += " effective=" + effective->spec + (effective->isDefault ? " (built-in default)" : "");
    if (isSingleKey(configured)) {
        // The bindings are worked out from the config alone, without touching the keyboard. A
        // single key whose slot is missing from them prints gesture=lost.
        const auto bound = DictationHotkeys::gestureBindings(config);
        line += std::string(" gesture=") + (std::ranges::count(bound, slot) ? "bound" : "lost");
    }
    // The map leads from a shadowed slot to the slot that takes its trigger, so the line can name
    // the winner.
    const auto shadowed = HotkeyConflicts::shadowedSlots(config);
    if (auto by = shadowed.find(slot); by != shadowed.end()) line += " shadowed-by=" + std::string(rawValue(by->second));
    return line;
}

// An empty list of copies is what makes ownsGlobalInput true; one other running copy is enough to
// turn it false.
std::string copiesLine(const std::string& of, const std::vector<RunningCopy>& copies) {
    return "other copies of " + of + " = " + AppInstance::describe(copies) + " → ownsGlobalInput=" + demo::boolText(copies.empty());
}

// The slots whose combination should be live but is not: no entry, or an entry that is a
// combination no live registration holds.
std::vector<std::string> unregisteredSlots(const DictationHotkeys& hotkeys, const Config& config,
                                           const std::set<std::pair<uint32_t, uint32_t>>& live) {
    // A default-built Config supplies the built-in trigger of each slot, the fallback considered
    // below.
    const Config defaults;
    const auto shadowed = HotkeyConflicts::shadowedSlots(config);
    std::vector<std::string> names;
    for (RecordSlot slot : allRecordSlots) {
        const std::string& configured = RecordSlots::key(slot, config);
        // "none" means the slot is switched off, and a single key never holds a combination, so
        // neither can be missing from the live set.
        if (configured == "none" || isSingleKey(configured)) continue;
        const std::string& fallback = RecordSlots::key(slot, defaults);
        // A slot is expected to work if its own text or the built-in fallback is usable. The
        // fallback is not tested again when it equals the configured text, since the answer would
        // be the same.
        const bool usable = usableCombination(configured) || (fallback != configured && usableCombination(fallback));
        auto active = hotkeys.activeTriggers.find(slot);
        if (!usable || shadowed.contains(slot) || active == hotkeys.activeTriggers.end()) continue;
        const auto spec = HotkeyManager::parseQuietly(active->second);
        // The entry is parsed back and looked up among the live pairs. If ctrl+alt+j was refused,
        // its entry still reads ctrl+alt+j, but no live pair matches and the slot is named. An
        // entry that does not parse as a combination is not reported.
        if (active->second == "none" || (spec && !live.contains({spec->keyCode, spec->modifiers})))
            names.emplace_back(rawValue(slot));
    }
    return names;
}

// Commands are judged by the presence of their label in activeCommands alone; the live
// combinations are not consulted as they are for slots. Commands set to "none" or shadowed are
// left out.
std::vector<std::string> unregisteredCommands(const DictationHotkeys& hotkeys, const Config& config) {
    const auto shadowed = HotkeyConflicts::shadowedActions(config);
    std::vector<std::string> labels;
    for (const HotkeyCommand& command : HotkeyCommands::supportedCases())
        if (command.trigger(config) != "none" && !shadowed.contains(command.label) &&
            !hotkeys.activeCommands.contains(command.label))
            labels.push_back(command.label);
    return labels;
}

std::string hotkeysJoined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// Every callback prints what the running program would have started.
void wirePrinting(DictationHotkeys& hotkeys, const Config& snapshot) {
    hotkeys.legacyFastTrigger = "ctrl+alt+shift+d";
    // Every command of this desktop is available: sticky notes, the dictionary and the transcript.
    hotkeys.commandIsAvailable = [](const HotkeyCommand&) { return true; };
    // The snapshot is captured by value, so these callbacks keep answering from the config given
    // here, whatever happens to the caller's object.
    hotkeys.pressStyle = [snapshot](RecordSlot slot) { return RecordSlots::press(slot, snapshot); };
    hotkeys.slotMode = [snapshot](RecordSlot slot) { return RecordSlots::mode(slot, snapshot); };
    hotkeys.onMode = [](DictationMode mode, bool handsFree) {
        hotkeysLine("pressed -> " + std::string(rawValue(mode)) + (handsFree ? " (hands-free)" : " (held)"));
    };
    hotkeys.onLatched = [] { hotkeysLine("a held combination latched -> hands-free"); };
    hotkeys.onStopAndProcess = [] { hotkeysLine(KeyNames::key(36) + " / hold release -> stopAndProcess"); };
    hotkeys.onCancel = [] { hotkeysLine(KeyNames::key(53) + " -> cancel"); };
    hotkeys.onCommand = [](const HotkeyCommand& command) { hotkeysLine("pressed -> " + command.label); };
    // The second argument of the flash callback is ignored; only the message is printed.
    hotkeys.onFlash = [](const std::string& message, double) { hotkeysLine("flash: " + message); };
}

}  // namespace

// Prints the configuration first, then registers, tries a changed trigger, listens for the given
// seconds and tears down. The exit code is 1 if a slot or command that should be registered is
// not, otherwise 0.
int runHotkeys(double seconds) {
    DemoSession session;
    const Config config = Config::reload();
    hotkeysLine(demo::sessionText());
    hotkeysLine("config from " + Paths::dictationDir().string());
    hotkeysLine(std::string("  dictation_finish=") + (config.dictationFinish == DictationFinish::format ? "format" : "plain"));
    for (RecordSlot slot : allRecordSlots) hotkeysLine(slotLine(slot, config));
    for (const HotkeyCommand& command : HotkeyCommands::supportedCases())
        hotkeysLine("  " + command.label + ": configured=" + command.trigger(config) + " supported=true");
    const std::string conflicts = HotkeyConflicts::cautionDetail(config);
    hotkeysLine("conflicts=" + (conflicts.empty() ? std::string("none") : conflicts));
    const auto copies = AppInstance::otherRunningCopies(applicationBundleIdentifier);
    hotkeysLine(copiesLine("this bundle", copies));
    hotkeysLine(copiesLine(applicationBundleIdentifier, copies));

    // This function owns the service while HotkeyManager gets a plain pointer, so the object has
    // to stay alive until useService(nullptr) at the end.
    auto service = std::make_unique<LiveCombinations>(makeX11GlobalHotkeys(session.mainQueue()));
    HotkeyManager::useService(service.get());
    auto hotkeys = std::make_unique<DictationHotkeys>(GlobalKeyMonitor::desktop(session.mainQueue()));
    // The callbacks go in before registration, so a key pressed right after it already has
    // something to call.
    wirePrinting(*hotkeys, config);
    hotkeys->registerHotkeys(config);
    hotkeys->applyKeyMonitorSetting(config, false, true);
    hotkeysLine("registered " + hotkeys->summary());
    std::string commands;
    for (const HotkeyCommand& command : HotkeyCommands::supportedCases()) {
        auto active = hotkeys->activeCommands.find(command.label);
        commands += (commands.empty() ? "" : " ") + command.label + "=" +
                    (active == hotkeys->activeCommands.end() ? "(not registered)" : active->second);
    }
    hotkeysLine("commands " + commands);
    hotkeysLine("enter_commit=" + demo::boolText(config.enterCommit) + " esc_cancel=" + demo::boolText(config.escCancel));
    hotkeysLine("accessibility=" + demo::boolText(hotkeys->isTrusted()) + " (" + triggerLabel("control:toggle") +
        " and the " + KeyNames::key(36) + "/" + KeyNames::key(53) + " listening keys need it)");

    Config changed = config;
    // Picks a trigger certain to differ from the current one: ctrl+alt+j becomes ctrl+alt+k, and
    // anything else becomes ctrl+alt+j. Without a real difference, configChange would have nothing
    // to detect.
    changed.voiceKeyHandsfree = config.voiceKeyHandsfree == "ctrl+alt+j" ? "ctrl+alt+k" : "ctrl+alt+j";
    const auto change = DictationHotkeys::configChange(config, changed);
    const bool registrationNeeded = change.triggersChanged || change.actionTriggersChanged;
    hotkeysLine("a changed voice_key_handsfree -> registrationNeeded=" + demo::boolText(registrationNeeded) +
        " tapSettingsChanged=" + demo::boolText(change.triggersChanged || change.listeningKeysChanged));
    if (registrationNeeded) {
        // Registers the changed config, then the user's own again, so that the listening time and
        // the final check both run on the real settings.
        hotkeys->registerHotkeys(changed);
        hotkeysLine("after the change " + hotkeys->summary());
        hotkeys->registerHotkeys(config);
        hotkeysLine("restored " + hotkeys->summary());
    }

    hotkeysLine("listening for " + demo::decimal(seconds) + "s — press one and watch");
    session.wait(seconds);
    // Taken before unregisterAll, because remove() erases from live_; read afterwards, working
    // slots would look dead.
    const auto live = service->live();
    hotkeys->keyMonitor().stop();
    hotkeys->keyMonitorActive = false;
    HotkeyManager::unregisterAll(HotkeyManager::Scope::dictation);

    int code = 0;
    // Slots are checked first, and missing commands are printed only when no slot is missing.
    if (auto slots = unregisteredSlots(*hotkeys, config, live); !slots.empty()) {
        hotkeysLine("NOT registered: " + hotkeysJoined(slots));
        code = 1;
    } else if (auto labels = unregisteredCommands(*hotkeys, config); !labels.empty()) {
        hotkeysLine("NOT registered (commands): " + hotkeysJoined(labels));
        code = 1;
    }
    // The hotkeys object goes first, while the service is still installed; then the manager drops
    // its pointer, and only on return is the service itself destroyed.
    hotkeys.reset();
    HotkeyManager::useService(nullptr);
    return code;
}

}  // namespace varnoli
