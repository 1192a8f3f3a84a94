/*
 * Brings the dictation HUD up without any real dictation, drives it through a timed script and
 * prints what is on screen. The entry point at the end builds the session, recorder and preview,
 * shows an optional backdrop, then picks one of three scripts from the listening display setting
 * and the VARNOLI_HUD_DEMO_* variables. Each script queues or applies its steps, lets them play
 * inside the session's wait, samples the preview and hides it. Samples must be taken before
 * hiding, since the exit codes of the live-text and instant scripts rest on them.
 */
#include "tebrin/Control/DemoCommands.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Audio/SystemAudio.h"
#include "tebrin/Dictation/HUD/ui/DictationPreview.h"
#include "tebrin/Dictation/HUD/ui/HUDDemoBackdrop.h"
#include "tebrin/Dictation/HUD/ui/ListeningHUDView.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace varnoli {
namespace {

// Each text extends the one before it, as a growing live transcript does; they are used when
// VARNOLI_HUD_DEMO_TEXT is unset or empty.
const char* const builtInTexts[] = {
    "こんにちは",
    "こんにちは、これは",
    "こんにちは、これはライブプレビューの",
    "こんにちは、これはライブプレビューの確認です。",
    "こんにちは、これはライブプレビューの確認です。HUD が出ていれば成功。",
};
const char* const sceneMicrophone = "内蔵マイク";
const char* const translatingSceneText = "明日の会議の資料は、今夜中にまとめて送ります。";
const char* const liveSceneText = "来週の打ち合わせは、木曜の午後にしましょう。資料は前日までに";
// Counted in characters, not bytes: the prefix is 16 characters but 48 bytes of UTF-8. It must be
// counted again whenever `liveSceneText` changes.
constexpr int liveSceneSettled = 16;  // "来週の打ち合わせは、木曜の午後に"

// An unset variable reads the same as an empty one, and the null that getenv returns for it never
// reaches std::string.
std::string hudEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void hudLine(const std::string& line) { demo::print("hud: " + line); }

std::string hudFrameText(const Rect& r) {
    return "(" + demo::decimal(r.x) + ", " + demo::decimal(r.y) + ", " + demo::decimal(r.width) + ", " +
           demo::decimal(r.height) + ")";
}

// Counts code points: an emoji beyond the 16-bit range is 1 here, whereas the QString's own size
// would give 2.
int characterCount(const std::string& text) { return int(QString::fromStdString(text).toUcs4().size()); }

LiveText settledText(const std::string& text) { return {text, size_t(characterCount(text))}; }

using Levels = std::vector<float>;

// One run of the demonstration: the preview it drives, the seconds it lasts and its timers.
struct HUDDemoRun {
    // The session and the preview are only borrowed, so both must outlive the run.
    HUDDemoRun(DemoSession& s, DictationPreview& p, double t) : session(s), preview(p), seconds(t) {}
    DemoSession& session;
    DictationPreview& preview;
    double seconds;
    QObject scheduled;  // the parent of every pending step: gone with the run
    QTimer levels;
    std::mt19937 random{std::random_device{}()};

    // `step` runs `after` seconds from now, while the run waits.
    void schedule(double after, std::function<void()> step) {
        // The delay is cut to whole milliseconds, and the step runs only while an event loop is
        // turning.
        QTimer::singleShot(std::chrono::milliseconds(int64_t(after * 1000)), &scheduled, std::move(step));
    }
    // Every 0.085 s the k-th firing's levels go into the bars while the mini HUD listens.
    void startLevels(std::function<Levels(double t)> make) {
        levels.setInterval(85);
        // `k` lives in the closure and is raised before use, so the first firing gets t = 0.085
        // and the second 0.17. Time is counted in firings, not measured: a late timer slows the
        // wave but never skips part of it.
        QObject::connect(&levels, &QTimer::timeout, &levels, [this, make = std::move(make), k = 0]() mutable {
            const Levels values = make(0.085 * ++k);
            MiniHUD& mini = preview.mini();
            // Outside the live phase the values are dropped, yet `k` has already advanced, so the
            // wave goes on as if they had been shown.
            if (mini.phase == MiniHUD::Phase::live && mini.bars()) mini.bars()->push(values);
        });
        levels.start();
    }
    void startSineLevels() {
        startLevels([](double t) {
            Levels values;
            // Each bar lags its neighbour by 1.3 radians, so the four move as a wave. The sine
            // spans 0.15 to 0.85, well inside the clamp.
            for (int i = 0; i < 4; ++i) values.push_back(float(std::clamp(std::sin(9 * t + 1.3 * i) * 0.35 + 0.5, 0.05, 0.95)));
            return values;
        });
    }

    int scene(const std::string& name);
    int liveText();
    int instant(const std::string& message, bool crescendo);
    void printCapture(const std::string& scene);
};

// Prints the screen area to capture, converting y-up frames into a rectangle measured from the top
// left. Without a primary screen or a visible HUD it prints nothing.
void HUDDemoRun::printCapture(const std::string& sceneName) {
    QScreen* screen = QGuiApplication::primaryScreen();
    auto hud = preview.onScreen();
    if (!screen || !hud) return;
    HUDDemoBackdrop::waitUntilDrawn();
    Rect r = hud->frame;
    if (auto pill = preview.messageOnScreen()) {
        // The smallest rectangle around both windows: a HUD at x 100, 200 wide, and a message at x
        // 80, 300 wide, give x 80 and width 300.
        const double minX = std::min(r.x, pill->frame.x), minY = std::min(r.y, pill->frame.y);
        const double maxX = std::max(r.x + r.width, pill->frame.x + pill->frame.width);
        const double maxY = std::max(r.y + r.height, pill->frame.y + pill->frame.height);
        r = {minX, minY, maxX - minX, maxY - minY};
    }
    // Pill scenes take in more of the surroundings: 120 on the left and right, 10 above and below.
    if (sceneName.starts_with("pill")) r = {r.x - 120, r.y - 10, r.width + 240, r.height + 20};
    const double frameTop = screen->geometry().height();  // the first screen's frame, y-up from 0
    const Rect visible = ScreenPlacement::visibleFrame(*screen);
    const double top = r.y + r.height;
    // Adds 60 on each side and flips y. With a screen 1080 high and a frame at (100, 100) sized
    // 200 by 50, the top is 150 and the result is 40,870,320,170 when the visible area starts at
    // 0. A higher visible bottom edge shortens the height, so the margin does not reach below it.
    hudLine("capture -R " + std::to_string(int64_t(r.x - 60)) + "," + std::to_string(int64_t(frameTop - (top + 60))) + "," +
            std::to_string(int64_t(r.width + 120)) + "," + std::to_string(int64_t(top + 60 - std::max(visible.y, r.y - 60))));
}

// Sets up one still scene, holds it for `seconds` and returns 0 whatever was shown. A name that
// matches no branch gets the live scene without hover.
int HUDDemoRun::scene(const std::string& name) {
    const std::string language = Config::languageNameInInterface("en");
    ListeningHUDView* face = preview.hud().content();
    if (name == "pill-translating" || name == "pill-notice") {
        preview.hide();
        preview.demoShowPill(name == "pill-translating" ? std::optional(language) : std::nullopt);
        // The notice is given one second more than the scene lasts, so that it cannot expire
        // during the wait.
        if (name == "pill-notice")
            preview.showMessage(L10n::localized("dictation.hud.translation.failed"), HUDMessageTone::warning, seconds + 1);
        startSineLevels();
    } else if (name == "translating") {
        preview.demoContext({sceneMicrophone, language, "fn"});
        preview.demoUpdate(settledText(translatingSceneText));
        preview.demoProcessing();
    } else {
        preview.demoContext({sceneMicrophone, std::nullopt, "fn"});
        // Only the first 16 characters count as settled, so the scene shows both settled and
        // unsettled text.
        preview.demoUpdate({liveSceneText, liveSceneSettled});
        if (face && name == "hover-cancel") face->hover(face->cancelButton(), true);
        if (face && name == "hover-stop") face->hover(face->stopButton(), true);
    }
    // Reads the state back from the view itself, so the line reports what the scene led to and not
    // what was passed in.
    if (face) {
        const ListeningHUDView::Shown shown = face->shown();
        hudLine("scene=" + name + " text=" + shown.text + " settled=" + std::to_string(shown.settled) + " foot=" + shown.foot +
                " mode=" + shown.mode.value_or("-") + " cancel=" + demo::boolText(shown.cancelVisible) +
                " stop=" + demo::boolText(shown.stopVisible) + " dimmed=" + demo::boolText(shown.dimmed));
    }
    // Printed before the wait, while the scene still has `seconds` to stay on screen for the
    // capture.
    printCapture(name);
    session.wait(seconds);
    // Only the pill scenes started this timer; for the others stopping it does nothing.
    levels.stop();
    preview.hide();
    return 0;
}

// Feeds growing texts to the preview, switches it to processing at 80% of the time, and succeeds
// if the HUD is still up at the end.
int HUDDemoRun::liveText() {
    std::vector<std::string> texts;
    const std::string given = hudEnvironment("VARNOLI_HUD_DEMO_TEXT");
    if (given.empty()) texts.assign(std::begin(builtInTexts), std::end(builtInTexts));
    // Splits at "|" and keeps empty pieces: "a|b" gives "a" and "b", and "a|" gives "a" and "",
    // because the loop also runs with `from` equal to the size. At least one text always results,
    // which the division below relies on.
    for (size_t from = 0; !given.empty() && from <= given.size();) {
        const size_t bar = std::min(given.find('|', from), given.size());
        texts.push_back(given.substr(from, bar - from));
        from = bar + 1;
    }
    // The texts share the first 60% of the run, 0.2 to 1 s apart. Five texts in 5 s come every 0.6
    // s, the last at 3 s, before processing at 4 s; in 10 s the step of 1.2 is cut to 1.
    const double step = std::clamp(0.6 * seconds / double(texts.size()), 0.2, 1.0);
    for (size_t i = 0; i < texts.size(); ++i)
        schedule(double(i + 1) * step, [this, text = texts[i]] { preview.demoUpdate(settledText(text)); });
    schedule(0.8 * seconds, [this] { preview.demoProcessing(); });
    session.wait(seconds);
    const bool atTheEnd = preview.onScreen().has_value();
    preview.hide();
    hudLine("still on screen at the end = " + demo::boolText(atTheEnd) +
            "; hidden now = " + demo::boolText(!preview.onScreen()));
    return atTheEnd ? 0 : 1;
}

int HUDDemoRun::instant(const std::string& message, bool crescendo) {
    const double T = seconds;
    startLevels([this, T, crescendo](double t) {
        std::uniform_real_distribution<double> unit(0, 1);
        auto between = [&](double low, double high) { return low + (high - low) * unit(random); };
        Levels values;
        for (int i = 0; i < 4; ++i) {
            const double wave = std::sin(9 * t + 1.3 * i);
            // Climbs from 0.15 to 0.9 at T/2, just when the bars stop: for T = 10 it is 0.525 at
            // 2.5 s.
            const double rising = std::min(t / (0.5 * T), 1.0) * 0.75 + 0.15;
            if (crescendo)
                values.push_back(float(std::clamp(rising + wave * 0.1 + between(-0.05, 0.05), 0.03, 0.98)));
            else if (std::sin(1.7 * t) > -0.55)
                values.push_back(float(std::clamp(wave * 0.35 + 0.45 + between(-0.12, 0.12), 0.05, 0.95)));
            else
                values.push_back(float(between(0.02, 0.08)));  // a pause
        }
        return values;
    });
    schedule(0.5 * T, [this] {
        levels.stop();
        preview.demoProcessing();
    });
    if (!message.empty())
        schedule(0.6 * T, [this] {
            preview.hold(L10n::localized("dictation.voiceEdit.editing"));
            if (auto note = preview.messageOnScreen())
                hudLine("wait note frame=" + hudFrameText(note->frame) + " text=" + note->text +
                        " ignoresMouseEvents=" + demo::boolText(note->ignoresMouseEvents));
        });
    // Written by the step at 0.85 T through a reference, so it has to stay alive through the wait
    // in which that step runs.
    bool untilTranscript = false;
    schedule(0.85 * T, [this, &untilTranscript, message] {
        // Looked up before `finish` or `showMessage`, either of which may change what is on
        // screen.
        auto hud = preview.onScreen();
        untilTranscript = hud.has_value();
        if (message.empty()) return preview.finish();
        if (hud) hudLine("pill frame=" + hudFrameText(hud->frame));
        preview.showMessage(message, HUDMessageTone::success, 4);
        if (auto shown = preview.messageOnScreen())
            hudLine("message frame=" + hudFrameText(shown->frame) + " text=" + shown->text +
                    " ignoresMouseEvents=" + demo::boolText(shown->ignoresMouseEvents));
    });
    session.wait(T);
    levels.stop();
    if (!message.empty()) {
        // The message appeared at 0.85 T for 4 s, so this wait ends at least half a second after
        // it is due to go.
        session.wait(4.5);
        hudLine("message gone after its seconds = " + demo::boolText(!preview.messageOnScreen()));
    }
    // Must be read before `hide`, which would otherwise make the HUD look finished in every run.
    const bool still = preview.onScreen().has_value();
    preview.hide();
    hudLine("on screen until the transcript = " + demo::boolText(untilTranscript) +
            "; gone after finishing = " + demo::boolText(!still));
    return untilTranscript && !still ? 0 : 1;
}

}  // namespace

int runHUDDemo(double seconds) {
    DemoSession session;
    const Config config = Config::current();
    SystemAudio audio;
    Recorder recorder(audio.environment(session.mainQueue(), Paths::resolvedHome().home, [] { return Config::current().inputDeviceUID; }),
                      RecorderClock::system());
    DictationPreview preview({session.mainQueue(), recorder, nullptr, nullptr, {}});

    const std::string backdropKind = hudEnvironment("VARNOLI_HUD_DEMO_BACKDROP");
    std::unique_ptr<QWidget> backdrop;  // ordered out when the run returns
    // Any other value, unset included, leaves the desktop as it is; the half second gives the new
    // window time to appear before the HUD does.
    if (backdropKind == "doc" || backdropKind == "editor") {
        backdrop = HUDDemoBackdrop::makeText(backdropKind == "editor", std::nullopt, std::nullopt);
        session.wait(0.5);
    } else if (backdropKind == "1" || backdropKind == "light") {
        preview.mini().demoScreen = QGuiApplication::primaryScreen();
        backdrop = HUDDemoBackdrop::makeGradient(backdropKind == "light");
        session.wait(0.5);
    }

    preview.demoShow(config);
    auto hud = preview.onScreen();
    if (!hud) {
        std::fputs("varnoli: the HUD did not come up\n", stderr);
        return 1;
    }
    hudLine("frame=" + hudFrameText(hud->frame) + " alpha=" + demo::decimal(hud->alpha) +
            " canBecomeKey=" + demo::boolText(hud->canBecomeKey) + " ignoresMouseEvents=" + demo::boolText(hud->ignoresMouseEvents));
    hudLine("position=" + config.hudPosition + " backend=" + resolveRecognitionBackend(config) +
            " listening_display=" + std::string(rawValue(config.listeningDisplay)));

    // Declared last and so destroyed first: its timers and pending steps are gone before the
    // preview and session they refer to.
    HUDDemoRun run(session, preview, seconds);
    // The instant display reads only the message and levels variables; the scene and text
    // variables count for the other displays, where a scene name takes precedence over the live
    // text.
    if (config.listeningDisplay == ListeningDisplay::instant)
        return run.instant(hudEnvironment("VARNOLI_HUD_DEMO_MESSAGE"), hudEnvironment("VARNOLI_HUD_DEMO_LEVELS") == "crescendo");
    const std::string scene = hudEnvironment("VARNOLI_HUD_DEMO_SCENE");
    return scene.empty() ? run.liveText() : run.scene(scene);
}

}  // namespace varnoli
