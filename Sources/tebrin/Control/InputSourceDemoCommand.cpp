// `varnoli input-source-demo`: a keyboard layout switched away for typing is put back by the quit
// path, and a second pass finds nothing owed.
#include "Platform/KeyboardLayouts.h"
#include "tebrin/Control/DemoCommands.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Dictation/Insertion/InputSource.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace varnoli {
namespace {

void inputSourceLine(const std::string& line) { demo::print("input-source: " + line); }

std::string currentName(KeyboardLayouts& layouts) {
    auto layout = layouts.current();
    return layout ? layout->identifier : "<none>";
}

}  // namespace

// Returns 0 when the borrowed layout came back, and also when the desktop has nothing to borrow
// from; 1 means no layouts were available or a check failed.
int runInputSourceDemo() {
    DemoSession session;
    auto layouts = makeXkbKeyboardLayouts();
    if (!layouts) {
        inputSourceLine("no keyboard layouts on this display");
        return 1;
    }
    MainQueue& main = session.mainQueue();
    inputSourceLine("session started on " + currentName(*layouts));
    // Has to run before any switch is made: at this point nothing has been borrowed, so a true
    // answer is a failure.
    if (InputSource::restorePendingIfNeeded(*layouts, main)) {
        inputSourceLine("FAIL — a fresh process thought a restore was owed");
        return 1;
    }
    inputSourceLine("nothing owed before a borrow = true");

    // An installed layout that does not type Latin letters, to borrow from.
    const auto session0 = layouts->current();
    std::optional<KeyboardLayout> nonASCII;
    for (const KeyboardLayout& layout : layouts->enabled())
        if (!layout.asciiCapable) {
            nonASCII = layout;
            break;
        }
    // A non-zero result from select counts like having no such layout. Nothing could be tested, so
    // this ends with 0 and not as a failure.
    if (!nonASCII || layouts->select(nonASCII->identifier) != 0) {
        inputSourceLine("no selectable non-ASCII input source on this desktop — there is nothing to borrow from. Add a "
                        "keyboard layout or an input method and run this again.");
        return 0;
    }
    // Each exit after the test layout was selected goes through here. It waits at most one second
    // for the change to show, then prints whatever layout is really current.
    auto putBack = [&] {
        if (session0) layouts->select(session0->identifier);
        session.waitUntil(1, [&] { return layouts->current() == session0; });
        inputSourceLine("put the session back on " + currentName(*layouts));
    };
    // Waits for the selection to show up; otherwise "before" could still name the starting layout
    // and the later comparison would be against the wrong one.
    session.waitUntil(1, [&] { return layouts->current() == nonASCII; });
    inputSourceLine("selected " + nonASCII->identifier + " to borrow from");
    const std::string before = currentName(*layouts);
    inputSourceLine("before = " + before);
    if (!InputSource::switchToASCII(*layouts)) {
        inputSourceLine("FAIL — nothing was borrowed from " + before);
        putBack();
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    inputSourceLine("borrowed = " + currentName(*layouts) + " (this is what a quit would leave behind)");
    const auto start = std::chrono::steady_clock::now();
    const bool owed = InputSource::restorePendingIfNeeded(*layouts, main);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::string after = currentName(*layouts);
    char took[32];
    std::snprintf(took, sizeof took, "%.0f", ms);
    inputSourceLine("the quit path found a restore owed = " + demo::boolText(owed) + "; it took " + took + " ms");
    inputSourceLine("after = " + after);
    // Both halves are needed: a restore was owed, and the layout is again the one seen before the
    // borrow. The second pass is only printed and does not change the exit code.
    if (owed && after == before) {
        inputSourceLine("a second quit-path pass is a no-op = " +
                        demo::boolText(!InputSource::restorePendingIfNeeded(*layouts, main)));
        putBack();
        return 0;
    }
    inputSourceLine("FAIL — the keyboard was left on " + after + ", not " + before);
    putBack();
    return 1;
}

}  // namespace varnoli
