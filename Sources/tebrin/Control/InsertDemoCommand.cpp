// `varnoli insert-demo`: the insertion controller types a sample text into the field of another
// application that has the keyboard, as a finished dictation would.
#include "Platform/CharacterKeys.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/KeyEvents.h"
#include "Platform/KeyboardLayouts.h"
#include "Platform/Pasteboard.h"
#include "tebrin/Control/DemoCommands.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Dictation/Insertion/DictationInsertionController.h"
#include "tebrin/Dictation/Service/DictationStatusItems.h"
#include "tebrin/Settings/Config.h"

namespace varnoli {

int runInsertDemo(double seconds) {
    DemoSession session;
    auto pasteboard = makeSystemPasteboard();
    auto frontmost = makeSystemFrontmostApplication();
    auto keys = makeX11KeyEvents();
    auto layouts = makeXkbKeyboardLayouts();
    TextInserter::Desktop desktop{*pasteboard, *frontmost, *keys, session.mainQueue(),
                                  [] { return makeX11CharacterKeys(); }, layouts.get()};
    DictationInsertionController insertion(desktop);
    // Typing needs no grant on this desktop, only key events it can post; the microphone is not
    // asked here.
    DictationPermissions permissions(false, {[] { return false; }, [&keys] { return keys->available(); }});
    permissions.refresh();
    insertion.accessibilityGranted = [&permissions] { return permissions.accessibility; };
    insertion.refreshAccessibility = [&permissions] { permissions.refreshAccessibility(); };
    std::vector<std::string> messages;
    insertion.onOutcome = [&messages](const std::string& message) { messages.push_back(message); };

    const Config config = Config::reload();
    const bool typing = DictationInsertionController::mode(config.insertMode) == DictationInsertionController::Mode::type;
    demo::print(std::string("insert: varnoli_insert_mode=") + (typing ? "type" : "off") + " (default is type)");
    demo::print("insert: accessibility=" + demo::boolText(permissions.accessibility) + " method=" + config.insertionMethod +
                " newline_key=" + config.newlineKey + " puts_clipboard_back=" + demo::boolText(config.separateDictationHistory));
    const bool configured = insertion.insertFinishedTranscript("これは挿入されません。", config);
    demo::print("insert: with the configured mode, inserted = " + demo::boolText(configured));
    demo::print("insert: focus a text field — typing in " + std::to_string(int64_t(seconds)) + "s");
    session.wait(seconds);
    const bool took =
        insertion.insertFinishedTranscript("即挿入のテストです。", config, DictationInsertionController::Mode::type);
    demo::print("insert: forced mode=type, took the transcript = " + demo::boolText(took));
    const size_t wanted = took ? 2 : 1;
    session.waitUntil(30, [&] { return messages.size() >= wanted; });
    for (const std::string& message : messages) demo::print("insert: " + message);
    // The keys borrowed for the typing go back a moment later, on the command's own time.
    session.wait(double(characterKeysReturnAfter.count()) + 0.5);
    return took ? 0 : 1;
}

}  // namespace varnoli
