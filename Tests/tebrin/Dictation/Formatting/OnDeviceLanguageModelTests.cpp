// The on-device model with the real bundled runtime and a tiny generated model: an answer over the
// private socket, a runtime that dies or hangs mid-request, files it must never be given, the
// availability states, and the runtime ending when idle or at quit.
#include "tebrin/Dictation/Formatting/OnDeviceLanguageModel.h"

#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Formatting/OnDeviceModelInUse.h"
#include "tebrin/Dictation/Formatting/GgufFile.h"
#include "tebrin/Dictation/Formatting/OnDeviceSavedStates.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"

#include "Support/TestSupport.h"
#include "Support/Xvfb.h"
#include "../../Settings/DictationTestHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

const std::string tinyAnswer = "Formatted by the tiny model.";

struct OnDeviceModelTest : testing::Test {
    test::DictationTestHome home;
    fs::path server = test::binDir().parent_path() / "lib/varnoli/llama-server";
    fs::path modelFile = home.dir / "models" / "tiny.gguf";

    void SetUp() override {
        ASSERT_TRUE(fs::exists(server)) << "the build bundles the runtime at " << server;
        fs::create_directories(modelFile.parent_path());
        auto python = test::programPath("python3");
        ASSERT_TRUE(python);
        auto made = test::runProgram({*python, VARNOLI_TINY_LLAMA_SCRIPT, "--output", modelFile.string(), "--answer", tinyAnswer});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    std::shared_ptr<OnDeviceLanguageModel> make(double idleSeconds = 300) {
        OnDeviceLanguageModel::Options options;
        options.modelFile = [file = modelFile] { return file.string(); };
        options.server = server.string();
        options.runtimeFolder = home.dir / "llama";
        options.savedStates = home.dir / "states";
        options.threads = 2;
        options.loadSeconds = 60;
        options.idleSeconds = idleSeconds;
        options.hungSeconds = 5;  // the tiny model answers within milliseconds
        return std::make_shared<OnDeviceLanguageModel>(std::move(options));
    }

    // A model whose prompt is the messages' text, a token a byte: the timings show what was read.
    void makeReadingModel() {
        auto made = test::runProgram({"/usr/bin/python3", VARNOLI_TINY_LLAMA_SCRIPT, "--output", modelFile.string(),
                                      "--answer", tinyAnswer, "--reads-messages"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    // The runtime's timings of the model's `count`th timed request, once it has finished.
    static OnDeviceBudget::Timings finished(OnDeviceLanguageModel& model, uint64_t count) {
        EXPECT_TRUE(test::eventually([&] { return model.lastTimings().first >= count; }));
        return model.lastTimings().second.value_or(OnDeviceBudget::Timings{});
    }

    // The answer of one request ("error: ..." for a failure).
    static std::string ask(LanguageModel& model, const std::string& prompt = "fix this text") {
        auto session = model.makeSession("You fix texts.");
        if (!session) return "no session";
        auto answered = std::make_shared<std::promise<LanguageModelAnswer>>();
        session->respond(prompt, 0.2, [answered](LanguageModelAnswer answer) { answered->set_value(std::move(answer)); });
        auto future = answered->get_future();
        if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) return "no answer";
        LanguageModelAnswer answer = future.get();
        if (auto* text = std::get_if<std::string>(&answer)) return *text;
        return "error: " + std::get<LanguageModelError>(answer).description;
    }
};

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(OnDeviceModelTest, AnswersOverAPrivateSocketWithNothingOfTheUsersOwn) {
    test::ScopedEnv inherited{"LLAMA_ARG_HOST", "0.0.0.0"};  // would open the runtime to the network
    auto model = make();
    EXPECT_EQ(model->availability(), LanguageModelAvailability::available);
    EXPECT_EQ(ask(*model, "a secret dictation"), tinyAnswer);

    const auto pid = model->runtime().pid();
    ASSERT_TRUE(pid);
    const fs::path proc = "/proc/" + std::to_string(*pid);
    EXPECT_EQ(fileText(proc / "environ"), std::string("PATH=/usr/bin:/bin\0GGML_NO_BACKTRACE=1\0", 39));
    EXPECT_EQ(fs::read_symlink(proc / "cwd"), fs::canonical(server).parent_path()) << "ggml loads its code from the working folder";
    const std::string commandLine = fileText(proc / "cmdline");
    EXPECT_EQ(commandLine.find("secret"), std::string::npos);
    EXPECT_NE(commandLine.find("--no-ui"), std::string::npos);

    const fs::path socket = home.dir / "llama" / "llama.sock";
    struct stat info{};
    ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((home.dir / "llama").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    if (::geteuid() == 0) {
        // Another user of this computer cannot even reach the socket.
        auto other = test::runProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                                       "import socket,sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])", socket.string()});
        EXPECT_NE(other.exitCode, 0);
        EXPECT_NE(other.err.find("Permission denied"), std::string::npos) << other.err;
    }

    model->unload();  // at quit
    EXPECT_EQ(model->runtime().pid(), std::nullopt);
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_EQ(::kill(*pid, 0), -1);
}

TEST_F(OnDeviceModelTest, ADeadOrHungRuntimeFailsItsRequestAndTheNextStartsAfresh) {
    auto model = make();
    ASSERT_EQ(ask(*model), tinyAnswer);

    // Killed while a request is under way: that request fails, the next one starts a new runtime.
    const pid_t first = model->runtime().pid().value();
    ::kill(first, SIGSTOP);
    auto dying = std::async(std::launch::async, [&] { return ask(*model); });
    ASSERT_TRUE(test::eventually([&] { return model->runtime().requestsUnderWay() == 1; }));
    ::kill(first, SIGKILL);
    EXPECT_EQ(dying.get().rfind("error: ", 0), 0u);
    EXPECT_EQ(ask(*model), tinyAnswer);
    const pid_t second = model->runtime().pid().value();
    EXPECT_NE(second, first);

    // Hung: its silence ends the request, however long the caller would have waited, and a runtime
    // that no longer answers is ended.
    test::OnDeviceModelInUse inUse(model);
    ::kill(second, SIGSTOP);
    FormatOutcome hung = AppleModelClient{"Fix it.", 600}.format("hello there", nullptr);
    const auto* fallback = std::get_if<FormatOutcome::Fallback>(&hung.value);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->reason.key, "dictation.error.appleIntelligence.failed");
    EXPECT_NE(fallback->reason.logged.find("the runtime stopped answering (nothing for 5 s)"), std::string::npos)
        << fallback->reason.logged;
    ASSERT_TRUE(test::eventually([&] { return model->runtime().pid() != second; }));
    FormatOutcome next = AppleModelClient{"Fix it.", 60}.format("hello there", nullptr);
    ASSERT_NE(next.formattedText(), nullptr);
    EXPECT_EQ(*next.formattedText(), tinyAnswer);
}

TEST_F(OnDeviceModelTest, FilesTheRuntimeMustNotBeGivenFailToLoadWithTheirReason) {
    const std::string good = fileText(modelFile);
    auto model = make();
    auto replace = [&](const std::function<void()>& make) {
        fs::remove(modelFile);
        make();
    };
    auto write = [&](const std::string& bytes) { return [&, bytes] { std::ofstream(modelFile, std::ios::binary) << bytes; }; };
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string reason;
    };
    const std::string complete = ModelStore::sizeLabel(int64_t(good.size()));
    for (const Case& c : std::vector<Case>{
             {"truncated", write(good.substr(0, good.size() / 2)),
              "tiny.gguf is " + ModelStore::sizeLabel(int64_t(good.size() / 2)) + "; a complete one is " + complete + "."},
             {"not GGUF", write("<html>not found</html>"), "tiny.gguf is not a GGUF model file."},
             {"FIFO", [&] { ASSERT_EQ(::mkfifo(modelFile.c_str(), 0600), 0); }, "tiny.gguf is not a regular file."},
             {"10 GB sparse tail",
              [&] {
                  std::ofstream(modelFile, std::ios::binary) << good;
                  ASSERT_EQ(::truncate(modelFile.c_str(), off_t(10'000'000'000)), 0);
              },
              "tiny.gguf is 10.0 GB; a complete one is " + complete + "."},
         }) {
        replace(c.make);
        EXPECT_EQ(model->availability(), LanguageModelAvailability::failedToLoad) << c.name;
        EXPECT_EQ(model->failureReason(), c.reason) << c.name;
        EXPECT_EQ(ask(*model), "error: " + c.reason) << c.name;
        EXPECT_EQ(model->runtime().pid(), std::nullopt) << c.name << ": the runtime was never given it";
    }

    // A file the check lets through but the runtime refuses: its own reason, kept until the file changes.
    replace(write(std::string("GGUF\3\0\0\0", 8) + std::string(16, '\0')));
    EXPECT_EQ(model->availability(), LanguageModelAvailability::available);
    const std::string refused = ask(*model);
    EXPECT_EQ(refused.rfind("error: ", 0), 0u);
    EXPECT_EQ(model->availability(), LanguageModelAvailability::failedToLoad);
    EXPECT_EQ("error: " + model->failureReason(), refused);
    EXPECT_NE(refused.find("unknown model architecture"), std::string::npos) << refused;

    replace(write(good));
    EXPECT_EQ(model->availability(), LanguageModelAvailability::available);
    EXPECT_EQ(ask(*model), tinyAnswer);
}

TEST_F(OnDeviceModelTest, AvailabilityFollowsTheFileAndTheComputer) {
    auto model = make();
    fs::remove(modelFile);
    EXPECT_EQ(model->availability(), LanguageModelAvailability::notDownloaded);
    // A part that a cancel or a quit left is a download to resume; downloading is a download that writes.
    std::ofstream(modelFile.string() + ".download") << "partial";
    EXPECT_EQ(model->availability(), LanguageModelAvailability::notDownloaded);
    {
        const ModelStore::DownloadLock writer = ModelStore::lockDownload(modelFile);
        ASSERT_TRUE(writer.held) << writer.error;
        EXPECT_EQ(model->availability(), LanguageModelAvailability::downloading);
    }
    EXPECT_EQ(model->availability(), LanguageModelAvailability::notDownloaded);

    OnDeviceLanguageModel::Options none;
    none.modelFile = [file = modelFile] { return file.string(); };
    EXPECT_EQ(OnDeviceLanguageModel(none).availability(), LanguageModelAvailability::unsupported);
    EXPECT_EQ(OnDeviceLanguageModel(none).makeSession("x"), nullptr);
    none.server = server.string();
    none.processorSupported = false;  // a processor without AVX2, for which the runtime has no code
    EXPECT_EQ(OnDeviceLanguageModel(none).availability(), LanguageModelAvailability::unsupported);
    // This processor runs the runtime (the other tests do), and the check agrees.
    EXPECT_TRUE(OnDeviceLanguageModel::processorSupported());
}

TEST_F(OnDeviceModelTest, APrewarmLoadsTheModelBeforeTheFirstRequest) {
    auto model = make();
    test::OnDeviceModelInUse inUse(model);
    EXPECT_EQ(model->runtime().pid(), std::nullopt);
    ASSERT_TRUE(AppleModelClient::prepare("Fix it."));  // as at recording start
    ASSERT_TRUE(test::eventually([&] { return model->runtime().pid().has_value(); }));
    const pid_t warmed = *model->runtime().pid();
    FormatOutcome formatted = AppleModelClient{"Fix it.", 10}.format("hello there", nullptr);
    ASSERT_NE(formatted.formattedText(), nullptr);
    EXPECT_EQ(*formatted.formattedText(), tinyAnswer);
    EXPECT_EQ(model->runtime().pid(), warmed) << "the request used the runtime the prewarm started";
}

TEST_F(OnDeviceModelTest, TheFixedPartIsReadAheadSoTheRequestReadsOnlyTheUsersText) {
    ASSERT_NO_FATAL_FAILURE(makeReadingModel());
    auto model = make();
    test::OnDeviceModelInUse inUse(model);
    auto finished = [&](uint64_t count) { return OnDeviceModelTest::finished(*model, count); };
    const std::string formatting = "Fix the punctuation of the transcript. Keep every word as it was said.";
    ASSERT_TRUE(AppleModelClient::prepare(formatting));  // at recording start
    const OnDeviceBudget::Timings ahead = finished(1);
    EXPECT_GT(ahead.promptTokens, 700) << "the preamble, the instructions and the task prefix were read";
    // Voice edit's instructions, read next in the runtime's one slot (after the preamble they share),
    // do not push the formatting prompt out of the runtime.
    AppleModelClient::readAhead("Edit the selection as the spoken instruction says.");
    const OnDeviceBudget::Timings voiceEdit = finished(2);
    EXPECT_GT(voiceEdit.promptTokens, 300);
    EXPECT_LT(voiceEdit.cachedTokens, ahead.promptTokens - 300);

    FormatOutcome formatted = AppleModelClient{formatting, 10}.format("hello there", nullptr);
    ASSERT_NE(formatted.formattedText(), nullptr);
    const OnDeviceBudget::Timings request = finished(3);
    // The read-ahead's prompt ends with the task prefix (and the answer's start token, which the
    // request reads again); the request's continues with the transcript as a JSON string.
    EXPECT_EQ(request.cachedTokens, ahead.promptTokens - 1) << "the instructions came from the runtime's cache";
    // "\"hello there\"" is 13 characters, its space three byte tokens of "\u2581", then the start token.
    EXPECT_LE(request.promptTokens, 20) << "only the user's text was read";
}

// What the runtime read ahead is saved, and a runtime started later takes it up instead of reading
// the instructions again; a saved reading that does not restore is read and saved anew.
TEST_F(OnDeviceModelTest, AReadingAheadIsSavedForTheNextStartOfTheRuntime) {
    ASSERT_NO_FATAL_FAILURE(makeReadingModel());
    auto model = make();
    test::OnDeviceModelInUse inUse(model);
    auto finished = [&](uint64_t count) { return OnDeviceModelTest::finished(*model, count); };
    auto saved = [&] {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(home.dir / "states")) files.push_back(entry.path());
        return files;
    };
    const std::string formatting = "Fix the punctuation of the transcript. Keep every word as it was said.";
    ASSERT_TRUE(AppleModelClient::prepare(formatting));
    const OnDeviceBudget::Timings ahead = finished(1);
    ASSERT_GT(ahead.promptTokens, 700);
    const std::vector<fs::path> files = saved();
    ASSERT_EQ(files.size(), 1u);
    const auto size = fs::file_size(files[0]);
    EXPECT_GT(size, 10'000u);

    model->unload();
    ASSERT_TRUE(AppleModelClient::prepare(formatting));  // the next recording, a new runtime
    FormatOutcome formatted = AppleModelClient{formatting, 10}.format("hello there", nullptr);
    ASSERT_NE(formatted.formattedText(), nullptr);
    const OnDeviceBudget::Timings request = finished(2);
    EXPECT_EQ(request.cachedTokens, ahead.promptTokens - 1) << "the new runtime restored the instructions";
    EXPECT_LE(request.promptTokens, 20);

    // Nothing, not a saved state, what a full disk leaves of one.
    uint64_t count = 2;
    for (const std::string& damaged : {std::string(), std::string("not a saved state"), fileText(files[0]).substr(0, size / 2)}) {
        SCOPED_TRACE(damaged.size());
        test::writeFile(files[0], damaged);
        model->unload();
        ASSERT_TRUE(AppleModelClient::prepare(formatting));
        EXPECT_GT(finished(++count).promptTokens, 700) << "read again";
        EXPECT_EQ(saved(), files);
        EXPECT_EQ(fs::file_size(files[0]), size) << "and saved again";
        const FormatOutcome again = AppleModelClient{formatting, 10}.format("hello there", nullptr);
        ASSERT_NE(again.formattedText(), nullptr);
        EXPECT_LE(finished(++count).promptTokens, 20);
    }
    // A reading that did not restore is removed even when the new save fails (a folder holds the
    // name it is written under), so that no later start tries it again.
    test::writeFile(files[0], "not a saved state");
    fs::create_directories(files[0].parent_path() / OnDeviceSavedStates::partialName(files[0].filename().string()) / "in the way");
    model->unload();
    ASSERT_TRUE(AppleModelClient::prepare(formatting));
    EXPECT_GT(finished(++count).promptTokens, 700) << "read again";
    EXPECT_FALSE(fs::exists(files[0])) << "the damaged reading is gone";
}

// The runtime serves one request at a time, so a request made while the instructions are read
// ahead waits for its turn in the program, its time and silence not yet counting: a reading ahead
// that finds the runtime hung fails alone, and the request goes to the runtime started after it.
TEST_F(OnDeviceModelTest, ARequestWaitsForTheReadingAheadBeforeIt) {
    auto model = make();
    test::OnDeviceModelInUse inUse(model);
    ASSERT_EQ(ask(*model), tinyAnswer);
    const pid_t hung = model->runtime().pid().value();
    ::kill(hung, SIGSTOP);
    AppleModelClient::readAhead("Edit the selection as the spoken instruction says.");
    ASSERT_TRUE(test::eventually([&] { return model->runtime().requestsUnderWay() == 1; }));
    FormatOutcome formatted = AppleModelClient{"Fix it.", 60}.format("hello there", nullptr);
    ASSERT_NE(formatted.formattedText(), nullptr) << std::get<FormatOutcome::Fallback>(formatted.value).reason.logged;
    EXPECT_EQ(*formatted.formattedText(), tinyAnswer);
    EXPECT_NE(model->runtime().pid(), hung);
}

TEST_F(OnDeviceModelTest, AnImpostorOnTheRuntimesSocketReceivesNothing) {
    auto model = make();
    test::OnDeviceModelInUse inUse(model);
    ASSERT_EQ(ask(*model), tinyAnswer);
    const pid_t runtime = model->runtime().pid().value();
    // Another process of this user puts its own listener in the runtime's place.
    const fs::path socket = home.dir / "llama" / "llama.sock", ready = home.dir / "impostor-ready";
    fs::remove(socket);
    auto impostor = std::async(std::launch::async, [&] {
        return test::runProgram({"/usr/bin/python3", "-c",
                                 "import socket,sys\n"
                                 "s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(4)\n"
                                 "open(sys.argv[2],'w').close(); s.settimeout(120)\n"
                                 "c,_=s.accept(); c.settimeout(120); n=0\n"
                                 "while True:\n"
                                 "    d=c.recv(65536)\n"
                                 "    if not d: break\n"
                                 "    n+=len(d)\n"
                                 "print(n)\n",
                                 socket.string(), ready.string()});
    });
    ASSERT_TRUE(test::eventually([&] { return fs::exists(ready); }));

    FormatOutcome refused = AppleModelClient{"Fix it.", 10}.format("my secret dictation", nullptr);
    const auto* fallback = std::get_if<FormatOutcome::Fallback>(&refused.value);
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback->reason.logged.find("is served by process "), std::string::npos) << fallback->reason.logged;
    EXPECT_NE(fallback->reason.logged.find("not by " + std::to_string(runtime) + ": nothing was sent"), std::string::npos)
        << fallback->reason.logged;
    const test::ProgramResult listened = impostor.get();
    EXPECT_EQ(listened.exitCode, 0) << listened.err;
    EXPECT_EQ(listened.out, "0\n") << "the impostor was connected to, and sent not a byte";
    EXPECT_TRUE(test::eventually([&] { return model->runtime().pid() != runtime; })) << "the runtime was let go";
}

TEST_F(OnDeviceModelTest, TheRuntimeEndsWhenIdle) {
    auto model = make(0.3);
    ASSERT_EQ(ask(*model), tinyAnswer);
    ASSERT_TRUE(test::eventually([&] { return !model->runtime().pid(); }));
    EXPECT_FALSE(fs::exists(home.dir / "llama" / "llama.sock"));
    EXPECT_EQ(ask(*model), tinyAnswer) << "the next request starts it again";
}

TEST(OnDeviceRuntime, TheLoadFailureReasonIsTheRuntimesOwn) {
    EXPECT_EQ(OnDeviceRuntime::loadFailureReason(
                  "0.01 I load\n0.02 E gguf_init_from_reader: failed to read magic\n"
                  "0.03 E llama_model_load: error loading model: llama_model_loader: failed to load model from /m.gguf\n"
                  "0.04 E llama_model_load: error loading model: tensor 'a' data is not within the file bounds\n"),
              "tensor 'a' data is not within the file bounds");
    EXPECT_EQ(OnDeviceRuntime::loadFailureReason("0.01 I start\n0.02 E srv  couldn't bind HTTP server socket\n"),
              "srv  couldn't bind HTTP server socket");
    EXPECT_EQ(OnDeviceRuntime::loadFailureReason(""), "the runtime ended while loading the model");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
