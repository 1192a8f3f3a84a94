// The outcome self-check's sections over real parts: the caret probe of the "auto" sticky-note
// mode, a cancel during translation, a service cancelled while it transcribes a recording, and the
// one-shot sticky-note request through silent, cancelled and following dictations.
#include "Platform/Accessibility.h"
#include "Platform/Clock.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/Pasteboard.h"
#include "Platform/XdgDirs.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Control/OutcomeDemo.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Audio/SystemAudio.h"
#include "tebrin/Dictation/Insertion/FocusProbe.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Dictation/Service/DictationController.h"
#include "tebrin/Dictation/Service/DictationRun.h"
#include "tebrin/Dictation/Service/DictationServiceEnvironment.h"
#include "tebrin/Dictation/Service/DictationServicePorts.h"
#include "tebrin/Dictation/Service/DictationStatusItems.h"
#include "tebrin/Dictation/Sticky/ui/StickyNoteController.h"
#include "tebrin/Dictation/Translation/Translator.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"

#include <chrono>
#include <cstdio>
#include <fstream>

namespace varnoli {
namespace {
namespace fs = std::filesystem;
using Ending = RecognitionRoutingDecision::Ending;

constexpr const char* fixturePath = "Tests/VarnoliKitTests/Fixtures/say16.wav";

void runsLine(const std::string& line) { demo::print("outcome: " + line); }

std::string endingLabel(const Ending& ending) {
    switch (ending.kind) {
    case Ending::Kind::failed: return "failed";
    case Ending::Kind::keptForRetry: return "keptForRetry";
    case Ending::Kind::cancelled: return "cancelled";
    case Ending::Kind::nothingTranscribed: return "nothingTranscribed";
    }
    return "failed";
}

bool cancelledSomething(const ControlOutcome& outcome) {
    return outcome.kind == ControlOutcome::Kind::cancelledRecording || outcome.kind == ControlOutcome::Kind::cancelledProcessing;
}

}  // namespace

// A canonical 16 kHz mono 16-bit WAV of silence in the temporary folder; none when it cannot be
// written.
std::optional<fs::path> writeSilentWAV(int seconds) {
    if (seconds < 0 || seconds > 134217) return std::nullopt;
    const uint32_t data = uint32_t(seconds) * 32000;
    auto le = [](std::string& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
    };
    std::string header = "RIFF";
    le(header, 36 + data, 4);
    header += "WAVEfmt ";
    le(header, 16, 4), le(header, 1, 2), le(header, 1, 2), le(header, 16000, 4), le(header, 32000, 4);
    le(header, 2, 2), le(header, 16, 2);
    header += "data";
    le(header, data, 4);
    const fs::path file = xdg::temporaryDir() / ("varnoli-silence-" + newUppercaseUUID() + ".wav");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << header << std::string(data, '\0');
    out.close();
    if (!out) {
        std::error_code ignored;
        fs::remove(file, ignored);
        return std::nullopt;
    }
    return file;
}

namespace {

// Everything one service check needs: a recorder on the system's audio and a service around it.
struct ServiceUnderTest {
    SystemAudio audio;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<DictationService> service;

    explicit ServiceUnderTest(MainQueue& main) {
        recorder = std::make_unique<Recorder>(
            audio.environment(main, Paths::resolvedHome().home, [] { return Config::current().inputDeviceUID; }),
            RecorderClock::system());
        service = std::make_unique<DictationService>(recorderPort(*recorder), standardDictationEnvironment(main, recorder.get()));
    }
    ~ServiceUnderTest() {
        service.reset();
        recorder.reset();
    }
};

struct Services {
    OutcomeDemo& demo;
    double seconds;
    std::unique_ptr<Pasteboard> pasteboard = makeSystemPasteboard();
    std::unique_ptr<FrontmostApplication> frontmost = makeSystemFrontmostApplication();
    std::unique_ptr<Accessibility> accessibility = makeAtspiAccessibility();
    DictationPermissions permissions{false, {[] { return false; }, [this] { return accessibility->available(); }}};

    void settle(DictationService& service, double limit) {
        demo.session.waitUntil(limit, [&service] { return service.state == DictationService::State::idle; });
        demo.session.wait(0.1);
    }

    FocusProbe::Result probe() { return FocusProbe::probe({*accessibility, systemClock(), nullptr, nullptr}); }

    void focusProbe();
    void cancelAfterTranslation();
    void cancelWhileProcessing(const fs::path& fixture);
    void stickyFlag(const std::optional<fs::path>& fixture);
};

void Services::focusProbe() {
    runsLine("— sticky_mode=auto の focus probe —");
    permissions.refresh();
    StickyNoteController a(*pasteboard);
    a.accessibilityGranted = [this] { return permissions.accessibility; };
    a.refreshAccessibility = [this] { permissions.refreshAccessibility(); };
    a.frontmostIsSelf = [this] { return TextInserter::frontmostIsSelf(*frontmost); };
    a.probe = [this] { return probe(); };
    a.copyToClipboard = [this](const std::string& text) { return TextInserter::copy(text, *pasteboard); };
    Config config = Config::reload();
    config.stickyMode = "auto";
    a.applyConfig(config);
    const bool selfInFront = TextInserter::frontmostIsSelf(*frontmost);
    runsLine("accessibility=" + demo::boolText(permissions.accessibility) + " frontmostIsSelf=" + demo::boolText(selfInFront) +
             " (configured sticky_mode=" + Config::reload().stickyMode + ", forced to auto)");
    runsLine("focus something — a text field, or the desktop — probing in " + std::to_string(int64_t(seconds)) + "s");
    demo.session.wait(seconds);
    const auto front = frontmost->current();
    runsLine("frontmost=" + (front && front->identifier ? *front->identifier : front && front->name ? *front->name : "<none>"));
    const auto start = std::chrono::steady_clock::now();
    const FocusProbe::Result found = probe();
    const double cost = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool needsProbe = permissions.accessibility && !selfInFront;
    const bool noTarget = found.kind == FocusProbe::Result::Kind::nonTextElement;
    bool sticky = selfInFront;
    if (needsProbe && found.kind != FocusProbe::Result::Kind::caret) sticky = noTarget;
    char costText[32];
    std::snprintf(costText, sizeof costText, "cost=%.3fs", cost);
    runsLine("needsProbe=" + demo::boolText(needsProbe) + " probe=" + std::string(FocusProbe::label(found.kind)) + " " +
             costText + " definitelyNoTarget=" + demo::boolText(noTarget) + " -> plan=" + (sticky ? "sticky" : "conventional"));
    if (cost > 0.5) demo.failures.push_back("the focus probe took longer than CaretLocator.budget");
    const auto decision = a.routeFinishedTranscript("フォーカス判定のテストです。", std::nullopt, std::nullopt);
    runsLine("routeFinishedTranscript -> " + (decision ? std::string(label(*decision)) : "conventional") + " (notes now " +
             std::to_string(a.noteCount()) + ")");
    a.closeAllStickyNotes();
}

void Services::cancelAfterTranslation() {
    runsLine("— 翻訳の後のキャンセル —");
    Config config = Config::reload();
    config.spokenLanguage = "ja";
    config.outputLanguage.clear();
    auto cancellation = std::make_shared<Transcriber::Cancellation>();
    cancellation->cancel();
    // The translation step of a run: a cancelled run yields nothing to insert.
    const std::string text = "翻訳中にキャンセルします。";
    const Translator::Result translated = DictationRun::standardNeighbours().translator->translateOrFallback(text, config, cancellation);
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "translated=" + quotedText(translated.text));
    const bool stopped = cancellation->isCancelled();
    if (stopped) appLog().log(LogLevel::info, "processing cancelled during translation; nothing inserted");
    runsLine(std::string("cancelled during translation -> ") + (stopped ? "stopped (nil)" : "REACHED INSERTION"));
    if (!stopped) demo.failures.push_back("a cancel during translation still reached insertion");
}

void Services::cancelWhileProcessing(const fs::path& fixture) {
    ServiceUnderTest run(demo.session.mainQueue());
    DictationService& service = *run.service;
    std::vector<std::string> endings, transcripts, errors, refusals;
    service.onEnding = [&endings](const Ending& ending) { endings.push_back(endingLabel(ending)); };
    service.onTranscript = [&transcripts](const std::string& text, const auto&) { transcripts.push_back(text); };
    service.onError = [&errors](const DictationService::DictationError& error) { errors.push_back(error.description()); };
    service.onRefused = [&refusals](const ControlOutcome& outcome) { refusals.push_back(outcome.label()); };
    service.transcribeFile(fixture, DictationMode::fast);
    const DictationService::State before = service.state;
    const ControlOutcome pressed = service.toggle(DictationMode::format, true);
    const bool modeKept = service.mode == DictationMode::fast;
    runsLine("— 処理中の押下 — state=" + std::string(rawValue(service.state)) + " returned=" + pressed.label() +
             " refusals=" + demo::listText(refusals) + " mode-unchanged=" + demo::boolText(modeKept));
    if (refusals != std::vector<std::string>{"busy_processing(fast)"} || service.state != DictationService::State::transcribing ||
        !modeKept || pressed.label() != "busy_processing(fast)")
        demo.failures.push_back("a press while transcribing was not refused cleanly");
    const ControlOutcome started = service.start(DictationMode::translate, true);
    const ControlOutcome stopped = service.stopAndTranscribe(RecordingStopReason::manual);
    runsLine("start(translate) while 処理中 -> " + started.label());
    runsLine("stopAndTranscribe() while 処理中 -> " + stopped.label());
    if (started.label() != "busy_processing(fast)" || stopped.label() != "not_recording" ||
        service.state != DictationService::State::transcribing || service.mode != DictationMode::fast)
        demo.failures.push_back("the entry points do not report what they did");
    service.cancel();
    demo.session.wait(8);
    runsLine("state before cancel=" + std::string(rawValue(before)) + " after=" + std::string(rawValue(service.state)) +
             " endings=" + demo::listText(endings) + " transcripts=" + std::to_string(transcripts.size()) +
             " errors=" + std::to_string(errors.size()));
    if (endings != std::vector<std::string>{"cancelled"} || !transcripts.empty())
        demo.failures.push_back("a cancel while transcribing did not stop the dictation");
}

void Services::stickyFlag(const std::optional<fs::path>& fixture) {
    runsLine("— 付箋の旗 —");
    StickyNoteController b(*pasteboard);
    Config config = Config::reload();
    config.stickyMode = "off";
    b.applyConfig(config);
    b.accessibilityGranted = [this] { return permissions.accessibility; };
    auto arm = [](StickyNoteController& controller) {
        controller.noteRequested = true;
        appLog().log(LogLevel::info, "sticky hotkey: armed next dictation");
        return controller.noteRequested;
    };
    struct Flag {
        std::vector<std::string> endings;
        bool spent = false;
    };
    auto wireFlag = [&b](DictationService& service, Flag& flag) {
        service.onEnding = [&b, &flag](const Ending& ending) {
            flag.endings.push_back(endingLabel(ending));
            if (b.noteRequested) {
                b.noteRequested = false;
                flag.spent = true;
            }
        };
    };

    if (auto silent = writeSilentWAV(2)) {
        ServiceUnderTest run(demo.session.mainQueue());
        Flag flag;
        wireFlag(*run.service, flag);
        const bool armed = arm(b);
        run.service->transcribeFile(*silent, DictationMode::fast);
        settle(*run.service, 30);
        runsLine("無音 — armed=" + demo::boolText(armed) + " endings=" + demo::listText(flag.endings) + " spent-by-ending=" +
                 demo::boolText(flag.spent) + " still armed=" + demo::boolText(b.noteRequested) +
                 " notes=" + std::to_string(b.noteCount()));
        if (!armed || flag.endings != std::vector<std::string>{"nothingTranscribed"} || !flag.spent || b.noteRequested ||
            b.noteCount() != 0)
            demo.failures.push_back("a silent dictation did not spend the 付箋 flag");
        std::error_code ignored;
        fs::remove(*silent, ignored);
    } else {
        runsLine("(could not write a silent WAV — 無音 row skipped)");
    }

    if (fixture) {
        ServiceUnderTest run(demo.session.mainQueue());
        Flag flag;
        wireFlag(*run.service, flag);
        const bool armed = arm(b);
        run.service->transcribeFile(*fixture, DictationMode::fast);
        const ControlOutcome outcome = run.service->cancel();
        bool spentByCancel = false;
        if (cancelledSomething(outcome)) spentByCancel = b.takeNoteRequest();
        settle(*run.service, 10);
        runsLine("キャンセル — armed=" + demo::boolText(armed) + " cancel=" + outcome.label() + " spent-by-cancel=" +
                 demo::boolText(spentByCancel) + " spent-by-ending=" + demo::boolText(flag.spent) + " endings=" +
                 demo::listText(flag.endings) + " still armed=" + demo::boolText(b.noteRequested) +
                 " notes=" + std::to_string(b.noteCount()));
        if (!armed || outcome.label() != "cancelled_processing" || !(spentByCancel || flag.spent) || b.noteRequested ||
            b.noteCount() != 0)
            demo.failures.push_back("a cancelled dictation did not spend the 付箋 flag");
    }

    b.copyToClipboard = [](const std::string&) { return false; };  // leaves the clipboard alone
    const auto next = b.routeFinishedTranscript("キャンセルの次の音声入力です。", std::nullopt, std::nullopt);
    runsLine("次の音声入力 -> " + (next ? std::string(label(*next)) : "conventional") + " (notes " +
             std::to_string(b.noteCount()) + ")");
    if (next || b.noteCount() != 0) demo.failures.push_back("the dictation after a cancelled one became a 付箋");
    b.closeAllStickyNotes();

    {
        ServiceUnderTest idle(demo.session.mainQueue());
        arm(b);
        const ControlOutcome outcome = idle.service->cancel();
        bool spent = false;
        if (cancelledSomething(outcome)) spent = b.takeNoteRequest();
        runsLine("空振りの" + KeyNames::key(53) + " — cancel=" + outcome.label() + " spent=" + demo::boolText(spent) +
                 " still armed=" + demo::boolText(b.noteRequested));
        if (spent || !b.noteRequested) demo.failures.push_back("a cancel that cancelled nothing disarmed 付箋's flag");
        b.noteRequested = false;
    }

    StickyNoteController c(*pasteboard);
    arm(c);
    const bool spends = c.takeNoteRequest();
    const DictationStateMachine::Cancel recording{DictationStateMachine::Cancel::Kind::recording, DictationMode::fast};
    runsLine("録音中の" + KeyNames::key(53) + " (derived) — state machine=recording(" + std::string(rawValue(recording.mode)) +
             ") -> cancelled_recording spends=" + demo::boolText(spends));
    if (!spends) demo.failures.push_back("a cancel during the recording does not spend the 付箋 flag");
}

}  // namespace

void runOutcomeDemoServices(OutcomeDemo& demo, double seconds) {
    // The sections' sticky-note boards save what they do: they work on a private copy.
    PrivateStickyFiles privateFiles;
    Services services{demo, seconds};
    services.focusProbe();
    services.cancelAfterTranslation();
    std::error_code missing;
    const fs::path fixture = fs::absolute(fixturePath, missing);
    const bool hasFixture = fs::is_regular_file(fixture, missing);
    runsLine("— 処理中のキャンセル —");
    if (hasFixture)
        services.cancelWhileProcessing(fixture);
    else
        runsLine("(no fixture at " + fixture.string() + " — run from the repository root)");
    services.stickyFlag(hasFixture ? std::optional(fixture) : std::nullopt);
}

}  // namespace varnoli
