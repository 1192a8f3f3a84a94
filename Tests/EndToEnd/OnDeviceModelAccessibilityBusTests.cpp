// The on-device language model in the running program, as a user meets it: nothing set but the model
// file, a dictation whose audio whisper-cli hears from the microphone of a private sound server, and
// the GTK entry in front. The model is a tiny GGUF file that the bundled llama-server runs; it answers
// formatting with one text and voice edit (known by the words of its instructions) with another. A
// runtime killed in the middle of an answer and model files that cannot be loaded are said on the
// message pill, and the dictation is typed as spoken, once.
#include "EndToEnd/DictationDesk.h"
#include "EndToEnd/WhisperHearing.h"
#include "Support/LlamaFixture.h"
#include "Support/XKeyboard.h"
#include "tebrin/Dictation/Recognition/ThreadCount.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;
using test::VarnoliHome;

constexpr const char* heard = "dictated into the entry";
constexpr const char* formatted = "Dictated into the entry.";
constexpr const char* instruction = "make it more polite";
constexpr const char* edited = "I look forward to seeing you tomorrow.";

// The command line of a process, its words split at the NULs.
std::vector<std::string> commandLine(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(file, word, '\0');) words.push_back(word);
    return words;
}

// The word after `option` on a command line; "" when it is not there.
std::string optionValue(const std::vector<std::string>& words, const std::string& option) {
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == option) return words[i + 1];
    return "";
}

// A llama-server that runs the model at `model`; 0 when none does.
pid_t llamaServerFor(const fs::path& model) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::stoi(name));
        const auto words = commandLine(pid);
        if (!words.empty() && fs::path(words[0]).filename() == "llama-server" && optionValue(words, "-m") == model.string())
            return pid;
    }
    return 0;
}

// Whether the Unix socket at `path` holds something its server has not read yet: a connection it has
// not accepted, or bytes of a request on one it has.
bool socketHoldsUnreadRequest(const std::string& path) {
    const std::string sockets = test::runProgram({"/usr/bin/ss", "-xanH"}).out;
    std::istringstream lines(sockets);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string netid, state, local;
        long unread = 0, queued = 0;
        fields >> netid >> state >> unread >> queued >> local;
        if (local == path && unread > 0) return true;
    }
    return false;
}

class OnDeviceModelOnTheDesk : public test::DictationDesk {
protected:
    void SetUp() override {
        test::DictationDesk::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(fs::exists(test::builtLlamaServer())) << "the build has no llama-server";
        auto tiny = test::writeTinyLanguageModel(home.dir / "tiny.gguf",
                                                 {formatted, {{"You edit text for the user", std::string("<answer>") + edited + "</answer>"}}});
        ASSERT_TRUE(tiny);
        model_ = *tiny;
    }

    // The instance with the default settings but for whisper hearing `said`, the on-device model's file
    // at `model` and the edit key; `more`: further settings.
    void start(const std::string& said, const fs::path& model, const json& more = json::object()) {
        json settings{{"local_model", model.string()}};
        settings.update(more);
        ASSERT_NO_FATAL_FAILURE(launch(said, "en", settings));
        ASSERT_TRUE(test::letRightControlStandAlone());
    }
    // A Right Ctrl double tap starts a format dictation; the microphone speaks until the recording
    // holds two seconds.
    void startDictating() {
        const size_t started = logCount("dictation hotkey format -> started(format)");
        const size_t reports = logCount("silence detector: noise floor");
        ASSERT_EQ(xdotool(doubleTap).exitCode, 0);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation hotkey format -> started(format)") > started; }))
            << log();
        microphone_ = std::make_unique<test::Microphone>(sound_->fifo(), speech_);
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("silence detector: noise floor") >= reports + 2; })) << log();
    }
    // Another double tap ends it.
    void stopDictating() { ASSERT_EQ(xdotool(doubleTap).exitCode, 0); }
    // The name of the visible message pill whose name matches `pattern` (a regular expression, as
    // xdotool takes it), once one shows; "" when none came.
    std::string pillNamed(const std::string& pattern) const {
        std::string id;
        VarnoliHome::waitFor([&] { return !(id = test::visibleWindowNamed(xvfb_->display(), pattern)).empty(); });
        if (id.empty()) return "";
        std::string name = xdotool({"getwindowname", id}).out;
        if (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }
    // The running model's server, once it serves: its process and its socket.
    std::pair<pid_t, std::string> servingRuntime() const {
        pid_t server = 0;
        std::string socket;
        EXPECT_TRUE(VarnoliHome::waitFor([&] {
            if (!(server = llamaServerFor(model_))) return false;
            socket = optionValue(commandLine(server), "--host");
            return !socket.empty() &&
                   test::runProgram({"/usr/bin/curl", "-s", "--unix-socket", socket, "http://localhost/health"}).out ==
                       R"({"status":"ok"})";
        })) << log();
        return {server, socket};
    }

    const std::vector<std::string> doubleTap{"keydown", "Control_R", "keyup", "Control_R",
                                             "keydown", "Control_R", "keyup", "Control_R"};
    fs::path model_;
};

// Formatting is the on-device model's by default: the runtime runs the chosen file as its own process
// on a socket only its user can reach, the entry gets the model's text, and quitting ends the runtime.
// What it read of the instructions is kept in the cache folder, and the program started again
// takes it up instead of reading them.
TEST_F(OnDeviceModelOnTheDesk, WithTheDefaultSettingsADictationIsFormattedByTheModelOnThisComputer) {
    ASSERT_NO_FATAL_FAILURE(start(heard, model_));
    ASSERT_NO_FATAL_FAILURE(openEntry());
    ASSERT_NO_FATAL_FAILURE(startDictating());
    // Warmed while the user speaks.
    const auto [server, socket] = servingRuntime();
    ASSERT_GT(server, 0);
    struct stat socketStat {}, folderStat {};
    ASSERT_EQ(::lstat(socket.c_str(), &socketStat), 0) << socket;
    ASSERT_EQ(::lstat(fs::path(socket).parent_path().c_str(), &folderStat), 0);
    EXPECT_TRUE(S_ISSOCK(socketStat.st_mode));
    EXPECT_TRUE(S_ISDIR(folderStat.st_mode));
    EXPECT_EQ(folderStat.st_mode & 0777, 0700u) << "the socket's folder is its user's alone";
    EXPECT_EQ(socketStat.st_mode & 0077, 0u);
    ASSERT_NO_FATAL_FAILURE(stopDictating());
    ASSERT_TRUE(home.waitForLog("dictation: pasted ")) << log();
    EXPECT_EQ(closeEntry(), formatted) << log();
    EXPECT_EQ(logCount("formatting skipped: "), 0u) << log();
    EXPECT_GT(logCount("on-device model: instructions read ahead"), 0u) << "read while the user spoke\n" << log();
    EXPECT_EQ(instance_->stop(), 0);
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return llamaServerFor(model_) == 0; })) << "the runtime outlived the program";

    const fs::path states = home.dir / "cache" / "varnoli" / "model-states";
    struct stat statesStat {};
    ASSERT_EQ(::lstat(states.c_str(), &statesStat), 0) << log();
    EXPECT_EQ(statesStat.st_mode & 0777, 0700u) << "the saved readings are their user's alone";
    std::vector<std::string> saved;
    for (const auto& entry : fs::directory_iterator(states)) saved.push_back(entry.path().filename().string());
    ASSERT_EQ(saved.size(), 1u) << log();
    EXPECT_TRUE(saved[0].ends_with(".state")) << saved[0];

    const size_t readAhead = logCount("on-device model: instructions read ahead");
    ASSERT_NO_FATAL_FAILURE(start(heard, model_));
    ASSERT_NO_FATAL_FAILURE(openEntry());
    ASSERT_NO_FATAL_FAILURE(startDictating());
    ASSERT_TRUE(home.waitForLog("on-device model: instructions restored")) << log();
    ASSERT_NO_FATAL_FAILURE(stopDictating());
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation: pasted ") >= 2; })) << log();
    EXPECT_EQ(closeEntry(), formatted) << log();
    EXPECT_EQ(logCount("on-device model: instructions read ahead"), readAhead) << "not read again\n" << log();
    EXPECT_EQ(instance_->stop(), 0);
}

// A program killed outright, with no quit steps, takes its runtime with it: no model is left in memory.
// The runtime is one the recording warmed, started by a thread that has ended since; it is given the
// threads whisper-cli is given.
TEST_F(OnDeviceModelOnTheDesk, AKilledProgramTakesItsRuntimeWithIt) {
    ASSERT_NO_FATAL_FAILURE(start(heard, model_));
    ASSERT_NO_FATAL_FAILURE(openEntry());
    ASSERT_NO_FATAL_FAILURE(startDictating());
    const auto [server, socket] = servingRuntime();
    ASSERT_GT(server, 0);
    EXPECT_TRUE(test::isThreadCount(optionValue(commandLine(server), "-t"))) << optionValue(commandLine(server), "-t");
    EXPECT_EQ(instance_->stop(SIGKILL), -1);
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return llamaServerFor(model_) == 0; })) << "the runtime outlived the program";
}

// Voice edit's route "same" (the default) goes to the same model: the selection is replaced by its answer.
TEST_F(OnDeviceModelOnTheDesk, VoiceEditOnTheSameRouteEditsTheSelectionWithTheModel) {
    ASSERT_NO_FATAL_FAILURE(start(instruction, model_));
    const std::string text = "see you tomorrow";
    ASSERT_NO_FATAL_FAILURE(openEntry(text, 0, int(text.size())));
    ASSERT_NO_FATAL_FAILURE(speakInstruction(text.size()));
    ASSERT_TRUE(home.waitForLog("dictation: pasted ")) << log();
    EXPECT_EQ(closeEntry(), edited) << log();
    EXPECT_GT(llamaServerFor(model_), 0) << "the edit was answered by the on-device runtime";
    EXPECT_EQ(logCount("dictation: insert: "), 0u) << "the instruction is not typed as a dictation of its own";
    EXPECT_GT(logCount("on-device model: instructions read ahead"), 0u) << "read while the instruction was spoken\n" << log();
    EXPECT_EQ(instance_->stop(), 0);
}

// The runtime is held still and then killed while it owes the answer: the dictation is typed as spoken,
// once, and the pill says formatting was skipped. The next dictation starts the runtime again.
TEST_F(OnDeviceModelOnTheDesk, ARuntimeKilledMidAnswerIsSaidAndTheTextIsTypedOnce) {
    ASSERT_NO_FATAL_FAILURE(start(heard, model_));
    ASSERT_NO_FATAL_FAILURE(openEntry());
    ASSERT_NO_FATAL_FAILURE(startDictating());
    const auto [server, socket] = servingRuntime();
    ASSERT_GT(server, 0);
    // Stopped once it has read the instructions ahead: the run's request is the one that finds it so.
    ASSERT_TRUE(home.waitForLog("on-device model: instructions read ahead")) << log();
    ::kill(server, SIGSTOP);
    ASSERT_NO_FATAL_FAILURE(stopDictating());
    // The request is on its way: its connection or its bytes wait unread at the stopped runtime. It is
    // the second to the runtime: the instructions, read ahead at the recording's start, are not read
    // ahead again at the run's start.
    const bool requested = VarnoliHome::waitFor(
        [&] { return logCount("stage=http event=start") >= 2 && socketHoldsUnreadRequest(socket); });
    ::kill(server, SIGKILL);
    ASSERT_TRUE(requested) << log();
    const std::string pill = pillNamed("inserted as spoken");
    EXPECT_FALSE(pill.empty()) << log();
    ASSERT_TRUE(home.waitForLog("dictation: pasted ")) << log();
    EXPECT_EQ(logCount("formatting skipped: "), 1u) << log();
    EXPECT_EQ(closeEntry(), heard) << log();
    EXPECT_EQ(logCount("dictation: pasted "), 1u) << log();

    ASSERT_NO_FATAL_FAILURE(openEntry());
    ASSERT_NO_FATAL_FAILURE(startDictating());
    ASSERT_NO_FATAL_FAILURE(stopDictating());
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation: pasted ") == 2; })) << log();
    EXPECT_EQ(closeEntry(), formatted) << log();
    EXPECT_NE(llamaServerFor(model_), server) << "a new runtime answered";
    EXPECT_EQ(instance_->stop(), 0);
}

// A model file the runtime cannot use is refused with its reason on the pill; the dictation is typed
// as spoken and the program never waits on the file (a FIFO) nor maps ten gigabytes of it.
TEST_F(OnDeviceModelOnTheDesk, AModelFileThatCannotBeLoadedIsSaidAndTheDictationIsTypedAsSpoken) {
    const std::string whole = test::readFile(model_);
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases{
        {"truncated", [&](const fs::path& file) { test::writeFile(file, whole.substr(0, whole.size() / 2)); }},
        {"not GGUF", [&](const fs::path& file) { test::writeFile(file, "not a model\n" + std::string(4096, 'x')); }},
        {"a FIFO", [&](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a 10 GB sparse tail", [&](const fs::path& file) {
             test::writeFile(file, whole);
             fs::resize_file(file, 10'000'000'000ull);
         }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path bad = home.dir / ("bad-" + std::to_string(i) + ".gguf");
        ASSERT_NO_FATAL_FAILURE(c.make(bad));
        fs::remove(home.logFile);
        ASSERT_NO_FATAL_FAILURE(start(heard, bad));
        ASSERT_NO_FATAL_FAILURE(openEntry());
        ASSERT_NO_FATAL_FAILURE(startDictating());
        ASSERT_NO_FATAL_FAILURE(stopDictating());
        const std::string pill = pillNamed("on-device language model could not be loaded");
        EXPECT_NE(pill.find("inserted as spoken"), std::string::npos) << pill << "\n" << log();
        ASSERT_TRUE(home.waitForLog("dictation: pasted ")) << log();
        EXPECT_EQ(closeEntry(), heard) << log();
        EXPECT_EQ(logCount("dictation: pasted "), 1u) << log();
        EXPECT_EQ(llamaServerFor(bad), 0) << "no runtime is left loading the file";
        EXPECT_EQ(instance_->stop(), 0);
        instance_.reset();
        microphone_.reset();
        fs::remove(bad);
    }
}

// Translate mode goes to the same model: the dictation is formatted and then translated on this
// computer, and the entry gets the translation (the tiny model knows a translation by its instructions).
TEST_F(OnDeviceModelOnTheDesk, TranslateModeTypesTheModelsTranslation) {
    const std::string translated = "エントリーに入力しました。";
    auto translating = test::writeTinyLanguageModel(home.dir / "translating.gguf",
                                                    {formatted, {{"You are a translator", translated}}});
    ASSERT_TRUE(translating);
    model_ = *translating;
    ASSERT_NO_FATAL_FAILURE(start(heard, model_, {{"output_language", "ja"}}));
    ASSERT_NO_FATAL_FAILURE(openEntry());
    const size_t reports = logCount("silence detector: noise floor");
    ASSERT_EQ(xdotool({"key", "super+alt+t"}).exitCode, 0);  // the stored ctrl+alt+t starts a translation
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("dictation hotkey translate -> started(translate)") > 0; })) << log();
    microphone_ = std::make_unique<test::Microphone>(sound_->fifo(), speech_);
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("silence detector: noise floor") >= reports + 2; })) << log();
    ASSERT_EQ(xdotool({"key", "super+alt+t"}).exitCode, 0);
    ASSERT_TRUE(home.waitForLog("dictation: pasted ")) << log();
    EXPECT_EQ(closeEntry(), translated) << log();
    EXPECT_EQ(logCount("system translation failed: "), 0u) << log();
    EXPECT_EQ(logCount("translation discarded: ") + logCount("translation skipped: "), 0u) << log();
    EXPECT_EQ(instance_->stop(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
