// The live preview's whisper engine driven tick by tick (the test fires the timer itself) against a
// stand-in whisper-cli written by each test, and the live preview's choice of engine.
#include "tebrin/Dictation/Recognition/LivePreview.h"

#include "Platform/SerialQueue.h"
#include "Platform/fake/FakeSpeechRecognizer.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Recognition/AppleAnalyzerSession.h"
#include "tebrin/Dictation/Recognition/ApplePreviewTranscriber.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DictationFiles.h"
#include "tebrin/Dictation/Recognition/ThreadCount.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "Support/StalledShare.h"
#include "Support/WhisperFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// The stand-in whisper-cli: records its arguments (one per line) and the size of its input in
// "calls", its pid in "pid", then runs the body in "body"; $out is the transcript it is asked to write.
struct PreviewHome {
    test::SettingsTestDomain domain;
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", (domain.dir() / "runtime").string()};
    fs::path dir = domain.dir() / "standin";
    fs::path program = dir / "whisper-cli";
    fs::path model = domain.dir() / "ggml-small.bin";
    ManualMainQueue main;
    std::function<void()> fire;  // the tick timer, fired by the test
    bool ticksCancelled = false;
    PreviewTicks ticks = [this](SerialQueue&, double interval, std::function<void()> f) -> std::function<void()> {
        EXPECT_EQ(interval, 2.0);
        fire = std::move(f);
        ticksCancelled = false;
        return [this] { ticksCancelled = true; };
    };
    PreviewTranscriber preview{main, ticks};
    Config config;
    Strings published;
    std::atomic<bool> spoken{true};
    size_t frames = 16000 * 3;

    explicit PreviewHome(const std::string& body) {
        appLog().setDebugEnabled(true);
        fs::create_directories(dir);
        test::writeWhisperTestModel(model);  // the bundled whisper-cli is given only a model that passes the check
        test::writeFile(program, "#!/bin/sh\n"
                                 "dir=$(dirname \"$0\")\n"
                                 "out=; in=; prev=\n"
                                 "for a in \"$@\"; do echo \"$a\" >> \"$dir/calls\"; [ \"$prev\" = -of ] && out=$a.txt; "
                                 "[ \"$prev\" = -f ] && in=$a; prev=$a; done\n"
                                 "stat -c 'size %s' \"$in\" >> \"$dir/calls\"\n"
                                 "echo $$ > \"$dir/pid\"\n"
                                 ". \"$dir/body\"\n");
        setBody(body);
        fs::permissions(program, fs::perms::owner_all);
        config.whisperCLI = program.string();
        config.previewModel = model.string();
        config.spokenLanguage = "ja";
        config.spokenPunctuation = false;
        preview.onUpdate = [this](const std::string& text) { published.push_back(text); };
    }

    void setBody(const std::string& body) { test::writeFile(dir / "body", body + "\n"); }
    bool start(const std::string& vocab = "") {
        return preview.start(config, vocab, [this](const fs::path& path) -> std::optional<size_t> {
            std::vector<int16_t> samples(frames);
            for (size_t i = 0; i < frames; ++i) samples[i] = int16_t(i % 1000);
            if (!Recorder::writeWAV(samples, 16000, path)) return std::nullopt;
            return frames;
        }, [this] { return spoken.load(); });
    }
    // One tick, waited for, and what it published.
    void tick() {
        fire();
        preview.waitForTick();
        main.runPending();
    }
    Strings calls() const {
        Strings lines;
        std::string text = test::readFile(dir / "calls");
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    // Waits (bounded) until the program has written `name` in its folder.
    bool waitForFile(const std::string& name) {
        for (int i = 0; i < 1000 && !fs::exists(dir / name); ++i) std::this_thread::sleep_for(10ms);
        return fs::exists(dir / name);
    }
    bool waitForRun() { return waitForFile("pid"); }
    pid_t pid() const { return pid_t(std::atoi(test::readFile(dir / "pid").c_str())); }
    bool workingFilesLeft() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(domain.dir() / "runtime/varnoli", error))
            if (entry.path().filename().string().starts_with("pv-")) return true;
        return false;
    }
    Strings debugLines() { return domain.newMessages("DEBUG"); }
};

bool contains(const Strings& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST(PreviewTranscriber, StartNeedsWhisperCliAndThePreviewModel) {
    PreviewHome home("exit 0");
    home.config.previewModel = (home.domain.dir() / "missing.bin").string();
    EXPECT_FALSE(home.start());
    EXPECT_EQ(home.domain.newMessages("WARN"), Strings{"live preview off: preview model not found at " +
                                                       home.config.previewModel +
                                                       " — run setup, or point preview_model at a ggml model you have"});
    EXPECT_FALSE(home.preview.isRunning());
    EXPECT_EQ(home.fire, nullptr);
    // Every hands-free dictation tries again: the same warning is said once per start of the program.
    EXPECT_FALSE(home.start());
    const Strings again = home.domain.newLines();
    EXPECT_FALSE(contains(again, "[WARN]")) << again.size();
    EXPECT_TRUE(contains(again, "[DEBUG] live preview off: preview model not found at "));

    home.config.previewModel = home.model.string();
    ASSERT_TRUE(home.start());
    EXPECT_TRUE(home.preview.isRunning());
    EXPECT_EQ(home.debugLines(), Strings{"live preview started: model=" + home.model.string() + " interval=2.0s"});

    // "auto" finds a whisper-cli on the machine or the one built beside this program ("whisper-cli
    // not found" cannot be arranged here, since the build bundles one).
    home.config.whisperCLI = "auto";
    ASSERT_TRUE(DictationFiles::resolveWhisperCLI(home.config));
    EXPECT_TRUE(home.start());
    EXPECT_FALSE(contains(home.domain.newMessages("WARN"), "whisper-cli not found"));
}

// The preview model is judged on the preview's worker, ahead of its ticks: a start with the model on
// a share that stopped answering returns at once, so do a stop and the preview's end while the share
// holds the read, and a damaged model, once read, ends the preview with its reason; no whisper-cli
// ever runs with it.
TEST(PreviewTranscriber, ThePreviewModelIsCheckedOffTheWindowThreadNeverHoldsAStopAndADamagedOneEndsThePreview) {
    PreviewHome home("echo 'a guess' > \"$out\"");
    const fs::path files = home.domain.dir() / "files";
    fs::create_directories(files);
    test::writeFile(files / "hollow.bin", "lmgg");  // ggml's magic number and nothing of a model
    test::StalledShare share(files, home.domain.dir().path());
    if (!share.available()) GTEST_SKIP() << share.error();
    home.preview.readsPromptFile = [](const std::string&) { return true; };  // as the bundled whisper-cli
    const std::string model = (share.folder() / "hollow.bin").string();
    home.config.previewModel = model;
    share.stall();
    ASSERT_TRUE(home.start());
    EXPECT_TRUE(home.preview.isRunning());
    EXPECT_TRUE(share.resume());
    home.tick();  // queued behind the check
    EXPECT_FALSE(home.preview.isRunning());
    EXPECT_TRUE(home.ticksCancelled);
    EXPECT_TRUE(home.published.empty());
    EXPECT_FALSE(fs::exists(home.dir / "calls"));
    const Strings warnings = home.domain.newMessages("WARN");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("live preview off: the preview model at " + model + " is refused: ")) << warnings[0];

    // Stopped, and the preview itself ended (as at quit), while the share still holds the read: both
    // return without the share, whose read is left to the check's own worker.
    {
        auto quitting = std::make_unique<PreviewTranscriber>(home.main, home.ticks);
        quitting->readsPromptFile = home.preview.readsPromptFile;
        share.stall();
        ASSERT_TRUE(quitting->start(home.config, "", [](const fs::path&) { return std::optional<size_t>(); }, [] { return true; }));
        quitting->stop();
        quitting->waitForTick();
        quitting.reset();
        EXPECT_TRUE(share.resume()) << "stopping the preview waited for the stalled share";
    }

    // A model that passes starts ticking as before.
    home.config.previewModel = home.model.string();
    ASSERT_TRUE(home.start());
    home.tick();
    EXPECT_TRUE(home.preview.isRunning());
    EXPECT_EQ(home.published, Strings{"a guess"});
}

// The vocabulary prompt goes to whisper-cli in a private file (the twelfth argument names it), never
// on its command line.
TEST(PreviewTranscriber, ATickTranscribesTheLastSixSecondsAndPublishesTheText) {
    PreviewHome home("cat \"${12}\" >> \"$dir/prompts\"\n"
                     "printf '%s\\n' '[BLANK_AUDIO]' 'こんにちは' 'ご視聴ありがとうございました' > \"$out\"");
    home.preview.readsPromptFile = [](const std::string&) { return true; };
    ASSERT_TRUE(home.start("語彙"));
    home.debugLines();

    home.spoken = false;
    home.tick();
    EXPECT_EQ(home.debugLines(), Strings{"live preview tick skipped: nothing spoken yet"});
    home.spoken = true;
    home.frames = 14400;
    home.tick();
    EXPECT_EQ(home.debugLines(), Strings{"live preview tick skipped: only 0.90s of audio so far"});
    EXPECT_FALSE(fs::exists(home.dir / "calls"));

    struct Case {
        size_t frames;
        std::string inputEnding, size, line;
    };
    // Up to six seconds the snapshot itself is transcribed; beyond, its last 96 000 frames.
    const Case cases[] = {
        {96000, ".wav", "size 192044", "from 6.0s of 6.0s captured in "},
        {96160, "-window.wav", "size 192044", "from 6.0s of 6.0s captured in "},
        {16000 * 20, "-window.wav", "size 192044", "from 6.0s of 20.0s captured in "},
    };
    for (const Case& c : cases) {
        fs::remove(home.dir / "calls");
        home.frames = c.frames;
        home.tick();
        Strings call = home.calls();
        ASSERT_EQ(call.size(), 15u) << c.frames;
        std::string base = call[8];
        EXPECT_TRUE(fs::path(base).filename().string().starts_with("pv-")) << base;
        EXPECT_EQ(fs::path(base).filename().string().size(), 11u) << base;
        const Strings expected = {"-m", home.model.string(), "-f", base + c.inputEnding, "-l", "ja", "-otxt", "-of", base,
                                  "-np", "--prompt-file", base + "-prompt.txt", "-t", "N", c.size};
        EXPECT_EQ(test::threadsAsN(call), expected) << c.frames;
        Strings lines = home.debugLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("live preview tick: 19 chars " + c.line)) << lines[0];
        EXPECT_FALSE(home.workingFilesLeft());
    }
    // Cleaned, the whole transcript is one line that is no hallucination.
    EXPECT_EQ(home.published, Strings(3, "こんにちはご視聴ありがとうございました"));
    EXPECT_EQ(test::readFile(home.dir / "prompts"), "語彙語彙語彙");

    // A whisper-cli that reads no prompt file runs without the prompt, and the log says so once.
    home.preview.readsPromptFile = [](const std::string&) { return false; };
    ASSERT_TRUE(home.start("語彙"));
    home.domain.newLines();
    for (int i = 0; i < 2; ++i) {
        fs::remove(home.dir / "calls");
        home.tick();
        const Strings call = home.calls();
        EXPECT_EQ(std::count(call.begin(), call.end(), "--prompt-file"), 0) << i;
        EXPECT_EQ(std::count(call.begin(), call.end(), "語彙"), 0) << i;
    }
    const Strings warnings = home.domain.newMessages("WARN");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("whisper: " + home.program.string() + " cannot read its prompt from a file"))
        << warnings[0];
}

TEST(PreviewTranscriber, NothingIsPublishedForNoTextAFailedRunOrAnOldGeneration) {
    PreviewHome home("exit 0");  // no transcript written
    ASSERT_TRUE(home.start());
    home.tick();
    EXPECT_TRUE(home.published.empty());

    struct Case {
        std::string body, line;
    };
    const Case cases[] = {
        {"echo 'ご視聴ありがとうございました。' > \"$out\"", "live preview tick: 0 chars"},
        {"echo 'THANK YOU FOR WATCHING!' > \"$out\"", "live preview tick: 0 chars"},
        {"exit 3", "live preview: whisper-cli exited 3"},
    };
    for (const Case& c : cases) {
        home.setBody(c.body);
        home.debugLines();
        home.tick();
        EXPECT_TRUE(contains(home.debugLines(), c.line)) << c.body;
        EXPECT_TRUE(home.published.empty()) << c.body;
    }

    // A text that reaches the main queue after a restart belongs to the old run: dropped.
    home.setBody("echo 'あ' > \"$out\"");
    home.fire();
    home.preview.waitForTick();
    ASSERT_EQ(home.main.pendingCount(), 1u);
    ASSERT_TRUE(home.start());
    home.main.runPending();
    EXPECT_TRUE(home.published.empty());
    home.tick();
    EXPECT_EQ(home.published, Strings{"あ"});
}

TEST(PreviewTranscriber, StopEndsTheRunInFlightAndHandsBackItsShutdown) {
    PreviewHome home("while [ ! -e \"$dir/go\" ]; do sleep 0.02; done; echo late > \"$out\"");
    ASSERT_TRUE(home.start());
    home.fire();
    ASSERT_TRUE(home.waitForRun());
    home.debugLines();
    home.fire();  // dropped while the first tick runs
    Strings skipped = home.debugLines();
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_TRUE(skipped[0].starts_with("live preview tick skipped: the previous one has been running for ")) << skipped[0];

    PreviewShutdown shutdown = home.preview.stop();
    ASSERT_TRUE(shutdown.group.has_value());
    EXPECT_EQ(shutdown.group->wait_for(3s), std::future_status::ready);
    home.preview.waitForTick();
    home.main.runPending();
    EXPECT_TRUE(home.published.empty());
    EXPECT_TRUE(home.ticksCancelled);
    EXPECT_FALSE(home.preview.isRunning());
    EXPECT_EQ(::kill(home.pid(), 0), -1);
    EXPECT_FALSE(home.workingFilesLeft());
    Strings lines = home.debugLines();
    EXPECT_TRUE(contains(lines, "live preview: whisper-cli ended by stop (signal 15)"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "live preview stopped"), 1);

    EXPECT_FALSE(home.preview.stop().group.has_value());  // nothing in flight any more
    home.fire();                                           // a late timer event does nothing
    home.preview.waitForTick();
    EXPECT_TRUE(home.debugLines().empty());
}

TEST(PreviewTranscriber, ARunPastItsDeadlineOrDeafToSigtermIsEnded) {
    PreviewHome home("exec sleep 30");
    home.preview.runDeadline = 1.0;
    ASSERT_TRUE(home.start());
    home.tick();
    Strings lines = home.domain.newLines();
    EXPECT_TRUE(contains(lines, "[WARN] live preview: whisper-cli exceeded its 1s deadline — terminating"));
    EXPECT_FALSE(contains(lines, "SIGTERM"));  // it went on the first signal
    EXPECT_EQ(::kill(home.pid(), 0), -1);
    EXPECT_TRUE(home.published.empty());

    fs::remove(home.dir / "pid");
    home.preview.runDeadline = 6.0;
    // It says so once it ignores the signal: a stop before that would end it with the first one.
    home.setBody("trap '' TERM; : > \"$dir/deaf\"; exec sleep 30");
    home.fire();
    ASSERT_TRUE(home.waitForFile("deaf"));
    PreviewShutdown shutdown = home.preview.stop();
    ASSERT_TRUE(shutdown.group.has_value());
    EXPECT_EQ(shutdown.group->wait_for(3s), std::future_status::ready);
    home.preview.waitForTick();
    lines = home.domain.newLines();
    EXPECT_TRUE(contains(lines, "[WARN] live preview: whisper-cli ignored SIGTERM for 1.0s — killing it"));
    EXPECT_FALSE(contains(lines, "survived SIGKILL"));
    EXPECT_TRUE(contains(lines, "[DEBUG] live preview: whisper-cli ended by stop (signal 9)"));
    EXPECT_EQ(::kill(home.pid(), 0), -1);
}

TEST(PreviewTranscriber, StripsOnlyTheLinesThatAreKnownHallucinations) {
    const std::pair<std::string, std::string> cases[] = {
        {"ご視聴ありがとうございました。", ""},
        {"Thank you for watching!", ""},
        {"thank you for watching, and more", "thank you for watching, and more"},
        {"最後までご視聴いただき感謝\n\n 次の行 \r\nおやすみなさい", " 次の行 "},
        {"♪♪", "♪♪"},
    };
    for (const auto& [text, kept] : cases) EXPECT_EQ(PreviewTranscriber::stripKnownHallucinations(text), kept) << text;
}

TEST(LivePreview, RecognitionOnThePlatformFeedsItsStreamingEngine) {
    PreviewHome home("exit 0");
    auto platform = std::make_shared<FakeSpeechRecognizer>();
    LivePreview live(home.main, platform, home.ticks);
    std::vector<LiveText> updates;
    live.onUpdate = [&](const LiveText& update) { updates.push_back(update); };
    LivePreview::BufferHandler tap;
    int tapCalls = 0;
    home.config.recognitionBackend = "apple";
    home.config.spokenLanguage = "en";
    ASSERT_TRUE(live.start(home.config, "", nullptr, nullptr, [&](LivePreview::BufferHandler handler) {
        ++tapCalls;
        tap = std::move(handler);
    }));
    EXPECT_TRUE(live.isRunning());
    EXPECT_TRUE(live.apple().isRunning());
    EXPECT_FALSE(live.whisper().isRunning());
    ASSERT_TRUE(tap);
    ASSERT_TRUE(platform->waitForAnalyzers(1));
    auto* analyzer = platform->analyzers().back();
    for (int i = 0; i < 200 && !analyzer->input(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(analyzer->input());
    tap(std::vector<int16_t>(320, 7));
    EXPECT_EQ(analyzer->input()->count(), 1u);
    analyzer->deliver({"hello", false});
    ASSERT_TRUE(home.main.runUntil([&] { return !updates.empty(); }, 2s));
    EXPECT_EQ(updates, (std::vector<LiveText>{{"hello", 0}}));

    PreviewShutdown shutdown = live.stop();
    EXPECT_FALSE(shutdown.group.has_value());
    EXPECT_EQ(tapCalls, 2);
    EXPECT_FALSE(tap);  // the recorder no longer hands buffers over
    EXPECT_FALSE(live.isRunning());
}

TEST(LivePreview, WithoutThePlatformRecogniserTheWhisperPreviewRunsAndItsTextCountsAsSettled) {
    PreviewHome home("echo '日本語 です' > \"$out\"");
    LivePreview live(home.main, makeSystemSpeechRecognizer(), home.ticks);
    std::vector<LiveText> updates;
    live.onUpdate = [&](const LiveText& update) { updates.push_back(update); };
    home.config.recognitionBackend = "apple";
    int tapCalls = 0;
    ASSERT_TRUE(live.start(home.config, "", [&](const fs::path& path) -> std::optional<size_t> {
        return Recorder::writeWAV(std::vector<int16_t>(32000, 1), 16000, path) ? std::optional<size_t>(32000) : std::nullopt;
    }, [] { return true; }, [&](LivePreview::BufferHandler) { ++tapCalls; }));
    EXPECT_TRUE(live.whisper().isRunning());
    EXPECT_FALSE(live.apple().isRunning());
    EXPECT_EQ(tapCalls, 0);
    home.fire();
    live.whisper().waitForTick();
    home.main.runPending();
    EXPECT_EQ(updates, (std::vector<LiveText>{{"日本語 です", 6}}));
    live.stop();
    EXPECT_EQ(tapCalls, 1);
    EXPECT_FALSE(live.isRunning());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(PreviewTicks, TheQueueTicksAtItsIntervalUntilCancelled) {
    SerialQueue queue("test.ticks");
    std::atomic<int> fired{0};
    std::atomic<bool> onQueue{true};
    std::function<void()> cancel = dispatchTicks()(queue, 0.05, [&] {
        if (!queue.isCurrent()) onQueue = false;
        ++fired;
    });
    for (int i = 0; i < 200 && fired < 3; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(fired.load(), 3);
    cancel();
    queue.sync([] {});
    int after = fired;
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(fired.load(), after);
    EXPECT_TRUE(onQueue);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
