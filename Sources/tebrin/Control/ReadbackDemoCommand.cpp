// `varnoli readback-demo`: read-back speaks a text typed into another application and stays
// silent for one that only reached this program's own window.
#include "tebrin/Control/DemoCommands.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Dictation/Readback/ReadbackController.h"
#include "tebrin/Settings/Config.h"

namespace varnoli {

int runReadbackDemo(double seconds) {
    DemoSession session;
    // The controller is given the session's main queue, so the session is declared before it and
    // is destroyed after it.
    ReadbackController readback(session.mainQueue());
    std::vector<std::string> flashes;
    readback.onFlash = [&flashes](const std::string& text) { flashes.push_back(text); };
    // Read-back is switched on in this copy only; nothing is saved.
    Config config = Config::reload();
    config.readback = true;
    std::vector<StatusMenuRow> rows;
    // Row zero must be the Stop Reading row, since `hidden` reads no other, and the rows have to
    // be built before its first call: `at(0)` throws on an empty list.
    readback.buildMenuItems(rows, 0);
    auto hidden = [&rows] { return !rows.at(0).visible; };

    demo::print("readback: voice=" + (config.readbackVoice.empty() ? std::string("<default>") : config.readbackVoice) +
                " rate=" + demo::decimal(config.readbackRate) + " max_chars=" + std::to_string(config.readbackMaxChars));
    demo::print("readback: Stop Reading hidden before = " + demo::boolText(hidden()));
    // The outcome that has to stay silent is tried first, before the typed one has started any
    // speech.
    const bool ownWindow = readback.speak(Readback::Outcome::ownWindowFocused, "これは読まれません。", config);
    demo::print("readback: ownWindowFocused spoke = " + demo::boolText(ownWindow) + " (must be false)");
    const bool typed = readback.speak(Readback::Outcome::typed, "読み上げのテストです。この文が聞こえていれば成功です。", config);
    demo::print("readback: typed spoke = " + demo::boolText(typed) + "; isSpeaking=" +
                demo::boolText(readback.speaker().speaking()) + "; Stop Reading hidden = " + demo::boolText(hidden()));
    // Ends early once the speaker falls silent, so `seconds` is an upper limit and not a fixed
    // delay.
    session.waitUntil(seconds, [&readback] { return !readback.speaker().speaking(); });

    // Sampled before `stopReading`, because afterwards a speech that ended by itself could not be
    // told from one that was cut off.
    const bool finished = !readback.speaker().speaking();
    readback.stopReading();
    demo::print("readback: finished on its own = " + demo::boolText(finished) + "; isSpeaking after stop = " +
                demo::boolText(readback.speaker().speaking()) + "; Stop Reading hidden = " + demo::boolText(hidden()));
    if (!flashes.empty()) demo::print("readback: flashes=" + demo::listText(flashes));
    // Only the two `speak` results decide the exit code: a speech still running at the time limit
    // prints false above but returns 0.
    return typed && !ownWindow ? 0 : 1;
}

}  // namespace varnoli
