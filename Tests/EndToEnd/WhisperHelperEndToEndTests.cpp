// whisper between dictations: the built varnoli-app started as the helper that keeps the model
// loaded, driven by the program's side of it, with a tiny whisper model that hears a chosen
// sentence and a recording spoken by espeak-ng. What the helper makes of a recording is what the
// bundled whisper-cli makes of it; a helper that hangs or is killed fails that dictation alone.
#include "EndToEnd/WhisperHelperBench.h"
#include "Support/ProcessStatus.h"
#include "Support/TestSupport.h"
#include "Support/TranscriberFailure.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/WhisperHelper.h"
#include "tebrin/Dictation/Recognition/WhisperHelperWire.h"
#include "tebrin/Foundations/SocketIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using Kind = Transcriber::TranscriberError::Kind;
using test::failureOf;

struct HelperDesk : test::WhisperHelperBench {
    // A helper of the built varnoli-app that has been asked to load the model, as at a recording's
    // start, and has answered.
    std::shared_ptr<WhisperHelper> prewarmed(double idleSeconds = 3600) {
        auto made = helper(idleSeconds);
        made->prewarm(*model);
        made->settle();
        return made;
    }
    // The dictation's request, as the transcriber sends it.
    WhisperHelperWire::Request request() const {
        WhisperHelperWire::Request r;
        r.operation = "transcribe";
        r.model = model->string();
        r.wav = wav->string();
        r.language = "en";
        r.threads = 1;
        return r;
    }
    size_t logged(const std::string& text) {
        const auto lines = domain.newLines();
        all_.insert(all_.end(), lines.begin(), lines.end());
        return size_t(std::count_if(all_.begin(), all_.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    std::vector<std::string> all_;
};

// Loaded while the user speaks and kept: every dictation after goes to the same process and pays no
// load, and gets the text the bundled whisper-cli gets from the same recording, with the whole
// encoder window and with a smaller one. whisper-cli is not run at all.
TEST_F(HelperDesk, TheHelperHearsWhatWhisperCliHearsAndLoadsTheModelOnce) {
    auto kept = prewarmed();
    const auto pid = kept->pid();
    ASSERT_TRUE(pid);
    EXPECT_EQ(logged("whisper helper: model loaded in "), 1u);

    const Transcriber::Transcriber byCli = transcriber(*model, nullptr);
    Transcriber::Transcriber byHelper = transcriber(*model, kept);
    byHelper.cliPath = (domain.dir() / "no-whisper-cli").string();
    for (const std::optional<int> window : {std::optional<int>(), std::optional<int>(384)}) {
        SCOPED_TRACE(window ? *window : 0);
        const std::string heard = byCli.run(*wav, std::nullopt, true, window);
        EXPECT_FALSE(heard.empty());
        EXPECT_EQ(byHelper.run(*wav, std::nullopt, true, window), heard);
    }
    EXPECT_EQ(byHelper.transcribeResult(*wav, RecordingStopReason::manual).text, sentence);
    EXPECT_EQ(kept->pid(), pid);
    EXPECT_EQ(kept->starts(), 1u);
    EXPECT_EQ(logged("whisper helper: model loaded in "), 1u) << "no dictation paid a load";

    // Another model is loaded in its place; a file that is no model fails as whisper-cli fails on it.
    test::writeFile(domain.dir() / "broken.bin", "ggml");
    byHelper.modelPath = (domain.dir() / "broken.bin").string();
    const auto failed = failureOf([&] { byHelper.transcribeResult(*wav, RecordingStopReason::manual); });
    EXPECT_EQ(failed.kind, Kind::exited);
    EXPECT_STREQ(failed.what(), "whisper-cli exited 3: error: failed to initialize whisper context");
    EXPECT_EQ(kept->pid(), pid) << "a model it cannot load leaves the helper serving";
}

// Idle minutes end it; the next dictation starts a fresh one, which answers as the first did.
TEST_F(HelperDesk, IdleTimeEndsItAndTheNextDictationStartsAFreshOne) {
    auto kept = prewarmed(0.2);
    EXPECT_EQ(logged("whisper helper: model loaded in "), 1u);
    ASSERT_TRUE(test::eventually([&] { return logged("whisper helper: stopped after being idle") == 1; }));
    EXPECT_FALSE(kept->pid());
    EXPECT_EQ(transcriber(*model, kept).transcribeResult(*wav, RecordingStopReason::manual).text, sentence);
    EXPECT_EQ(kept->starts(), 2u);
}

// Each request arms an idle stop when it ends, and only the latest one's ends the helper: the stop
// armed by the load at the recording's start must not end the helper that the dictation after it
// has just used. The test keeps the helper's time, running each armed stop when it chooses.
TEST_F(HelperDesk, AnEarlierRequestsIdleTimeLeavesTheHelperALaterDictationUsed) {
    std::mutex lock;
    std::vector<std::function<void()>> stops;
    WhisperHelper::Options options{(test::binDir() / "varnoli-app").string(), domain.dir() / "helper"};
    options.afterIdle = [&](double, std::function<void()> stop) {
        std::lock_guard guard(lock);
        stops.push_back(std::move(stop));
    };
    auto kept = std::make_shared<WhisperHelper>(options);
    kept->prewarm(*model);
    kept->settle();
    const auto pid = kept->pid();
    ASSERT_TRUE(pid);
    EXPECT_EQ(transcriber(*model, kept).transcribeResult(*wav, RecordingStopReason::manual).text, sentence);
    std::vector<std::function<void()>> armed;
    {
        std::lock_guard guard(lock);
        armed = stops;
    }
    ASSERT_GE(armed.size(), 2u) << "the load and the transcription each armed one";

    // The earlier requests' idle time is over, but not the dictation's.
    for (size_t i = 0; i + 1 < armed.size(); ++i) armed[i]();
    EXPECT_EQ(kept->pid(), pid);
    EXPECT_EQ(logged("whisper helper: stopped after being idle"), 0u);
    armed.back()();
    EXPECT_FALSE(kept->pid());
    EXPECT_EQ(logged("whisper helper: stopped after being idle"), 1u);
}

// A helper that hangs runs into the dictation's deadline and one that is killed ends its dictation
// at once: each fails that dictation with a reason, is ended, and the next dictation is served by
// a fresh helper. A cancelled dictation ends at once and leaves the helper and its model in place.
TEST_F(HelperDesk, AHungOrKilledHelperFailsThatDictationAloneAndACancelKeepsIt) {
    auto kept = prewarmed();
    auto t = transcriber(*model, kept);

    // Hung.
    pid_t pid = kept->pid().value_or(0);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    t.deadlineSeconds = 0.5;
    EXPECT_EQ(failureOf([&] { t.transcribeResult(*wav, RecordingStopReason::manual); }).kind, Kind::timedOut);
    EXPECT_TRUE(test::eventually([&] { return !test::running(pid); })) << "the hung helper was ended";
    t.deadlineSeconds.reset();
    EXPECT_EQ(t.transcribeResult(*wav, RecordingStopReason::manual).text, sentence);

    // Killed while it holds the request.
    pid = kept->pid().value_or(0);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    auto killed = std::async(std::launch::async, [&] { return failureOf([&] { t.transcribeResult(*wav, RecordingStopReason::manual); }); });
    ASSERT_TRUE(test::eventually([&] { return kept->awaitingReplies() == 1; }));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Nothing is said against the model: the helper stopped, not whisper-cli on the model.
    const auto ended = killed.get();
    EXPECT_EQ(ended.kind, Kind::helperEnded);
    EXPECT_STREQ(ended.what(), "the whisper helper stopped before it answered; the next dictation starts it again");
    EXPECT_EQ(logged("whisper helper: ended by signal 9 during a request"), 1u);
    EXPECT_EQ(t.transcribeResult(*wav, RecordingStopReason::manual).text, sentence);
    EXPECT_EQ(kept->starts(), 3u);

    // Cancelled while it holds the request.
    pid = kept->pid().value_or(0);
    const size_t loads = logged("whisper helper: model loaded in ");
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    auto cancelled = std::async(std::launch::async, [&] { return failureOf([&] { t.transcribeResult(*wav, RecordingStopReason::manual); }); });
    ASSERT_TRUE(test::eventually([&] { return kept->awaitingReplies() == 1; }));
    t.cancellation->cancel();
    EXPECT_EQ(cancelled.get().kind, Kind::cancelled);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    t.cancellation = std::make_shared<Transcriber::Cancellation>();
    EXPECT_EQ(t.transcribeResult(*wav, RecordingStopReason::manual).text, sentence);
    EXPECT_EQ(kept->pid(), pid);
    EXPECT_EQ(logged("whisper helper: model loaded in "), loads) << "the model stayed loaded";
}

// Only the program that started the helper is answered, on a socket in a folder of its user's
// alone: another process of the same user gets no answer, and what the program itself might send
// that is not a request is refused without ending the helper.
TEST_F(HelperDesk, OnlyTheProgramThatStartedItIsAnsweredAndNothingItIsSentEndsIt) {
    auto kept = prewarmed();
    const auto pid = kept->pid();
    ASSERT_TRUE(pid);
    struct stat socket{}, folder{};
    ASSERT_EQ(::lstat(kept->socketPath().c_str(), &socket), 0);
    ASSERT_EQ(::lstat(kept->socketPath().parent_path().c_str(), &folder), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(socket.st_mode & 0077, 0u);

    const std::string frame = WhisperHelperWire::frame(WhisperHelperWire::encode(request()));
    const auto impostor = test::runProgram(
        {test::programPath("python3").value_or("python3"), "-c",
         "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.settimeout(60)\ns.connect(sys.argv[1])\n"
         "try:\n  s.sendall(bytes.fromhex(sys.argv[2]))\n  got=s.recv(4)\nexcept (ConnectionResetError, BrokenPipeError):\n  got=b''\n"
         "print('answered' if got else 'refused')",
         kept->socketPath().string(), [&] {
             std::string hex;
             for (unsigned char c : frame) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
             return hex;
         }()});
    EXPECT_EQ(impostor.out, "refused\n") << impostor.err;

    // From this process, the helper's parent: bytes that are no request.
    struct Case {
        const char* name;
        std::string bytes;
        bool answered;  // with a refusal; else the connection is closed
    };
    const Case cases[] = {
        {"a length beyond any request", std::string("\xff\xff\xff\xff", 4), false},
        {"not JSON", WhisperHelperWire::frame("{\"operation\":"), true},
        {"nested deep", WhisperHelperWire::frame(std::string(100000, '[')), true},
        {"a field of the wrong type", WhisperHelperWire::frame(R"({"operation":"load","model":7})"), true},
        {"cut short", frame.substr(0, frame.size() / 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = SocketIO::connectTo(kept->socketPath().string(), 60, 10);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SocketIO::writeAll(fd, c.bytes));
        ::shutdown(fd, SHUT_WR);
        std::string body;
        const auto read = WhisperHelperWire::readFrame(fd, WhisperHelperWire::replyLimit,
                                                       std::chrono::steady_clock::now() + std::chrono::seconds(60), body);
        ::close(fd);
        ASSERT_EQ(read, c.answered ? WhisperHelperWire::ReadStatus::read : WhisperHelperWire::ReadStatus::closed);
        if (c.answered) {
            const auto reply = WhisperHelperWire::decodeReply(body);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->kind, WhisperHelperWire::Reply::Kind::declined);
        }
    }
    EXPECT_EQ(kept->pid(), pid);
    EXPECT_EQ(transcriber(*model, kept).transcribeResult(*wav, RecordingStopReason::manual).text, sentence);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
