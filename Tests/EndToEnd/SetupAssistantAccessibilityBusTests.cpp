// The setup assistant in the running program, driven over the accessibility bus, with a private
// sound server whose microphone answers: a fresh home opens it at its welcome page, a quit on the
// model step reopens it there, a stale marker is forgotten, the model page downloads from a
// loopback server of the test, it stays within reach from the General pane and the status menu
// and opens again where it was left, the question before closing early holds the assistant (in
// front of it, with the keyboard), and every page reads in the light and the dark look.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/ReadableLabels.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/WhisperFixture.h"
#include "Support/XKeyboard.h"
#include "tebrin/Dictation/Recognition/ModelServer.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::expectLabelsReadable;

class SetupAssistantOnTheBus : public test::AccessibilityBusDesktop {
protected:
    void SetUp() override {
        AccessibilityBusDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The microphone page is ready only while a microphone answers.
        if (!test::PrivateSoundServer::installed()) GTEST_SKIP() << "pulseaudio is not installed";
        sound_ = std::make_unique<test::PrivateSoundServer>();
        ASSERT_TRUE(sound_->ready()) << "the private pulseaudio did not start";
    }
    void TearDown() override {
        sound_.reset();
        AccessibilityBusDesktop::TearDown();
    }
    // The instance on the test's X server; model addresses point at `modelHost` (a closed port
    // unless a test serves the files), so nothing leaves the machine.
    std::unique_ptr<test::BackgroundVarnoli> start(std::map<std::string, std::string> extra = {},
                                                   const std::string& program = (test::binDir() / "varnoli").string()) {
        if (sound_) extra.emplace("PULSE_SERVER", sound_->environment().at("PULSE_SERVER"));
        extra.emplace("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        extra.emplace("QT_QPA_PLATFORM", "xcb");
        extra.emplace("VARNOLI_MODEL_HOST", "https://127.0.0.1:9");
        extra.emplace("HOME", (home_.dir / "user").string());  // no model of another test's in ~/.cache
        auto instance = std::make_unique<test::BackgroundVarnoli>(home_, std::vector<std::string>{}, extra, program);
        EXPECT_TRUE(test::waitUntilLaunched(home_)) << instance->standardError();
        return instance;
    }
    fs::path preferences() const { return home_.dir / "config/varnoli/jp.varnoli.app.json"; }
    // The settings the next start reads.
    void writeSettings(const nlohmann::json& settings) const {
        fs::create_directories(preferences().parent_path());
        test::writeFile(preferences(), settings.dump());
    }
    nlohmann::json stored() const {
        const std::string text = test::readFile(preferences());
        return text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text, nullptr, false);
    }
    bool waitForStored(const std::string& key, const nlohmann::json& value) const {
        return test::VarnoliHome::waitFor([&] {
            const nlohmann::json now = stored();
            return now.is_object() && now.contains(key) && now[key] == value;
        });
    }
    test::ProgramResult drive(const std::vector<std::string>& steps) { return test::driveSettingsWindow(steps); }
    // The assistant's window is on screen with a size. A search fails now and then while another
    // window goes away under it (the settings window closing): it is asked again.
    void expectWindowShown() {
        test::ProgramResult found;
        ASSERT_TRUE(test::VarnoliHome::waitFor([&] {
            found = test::runProgram({*test::programPath("xdotool"), "search", "--onlyvisible", "--name", "Set Up Varnoli"});
            return found.exitCode == 0;
        })) << test::readFile(home_.logFile);
        auto geometry = test::runProgram({*test::programPath("xdotool"), "getwindowgeometry", found.out.substr(0, found.out.find('\n'))});
        EXPECT_THAT(geometry.out, HasSubstr("Geometry: 880x"));
    }
    int occurrences(const std::string& text) const {
        const std::string log = test::readFile(home_.logFile);
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }

    // The models folder of the cache folder that the program is given (XDG_CACHE_HOME).
    fs::path models() const { return home_.dir / "cache/varnoli/models"; }
    bool windowShown(const std::string& title) const {
        return !test::visibleWindowNamed(xvfb_->display(), "^" + title + "$").empty();
    }
    std::string sha256(const fs::path& file) const {
        auto sum = test::runProgram({"/usr/bin/sha256sum", file.string()});
        return sum.out.substr(0, 64);
    }

    // The assistant's windows on screen: itself, and the question asked over it.
    size_t assistantWindows() const {
        std::istringstream ids(
            test::runProgram({*test::programPath("xdotool"), "search", "--onlyvisible", "--name", "^Set Up Varnoli$"}).out);
        size_t count = 0;
        for (std::string id; ids >> id;) ++count;
        return count;
    }
    // Closes the window by its close button (Alt+F4 through the window manager) and answers the
    // question with `answer`: "Close", or "Return" for the default answer.
    // With `question`, the question's text is read first.
    void closeEarly(const std::string& answer, const std::string& question = {}) {
        ASSERT_EQ(drive({"activate:Set Up Varnoli", "keys:alt+F4", "wait-button:Continue Setup"}).exitCode, 0);
        if (!question.empty()) {
            ASSERT_EQ(drive({"wait-label:" + question}).exitCode, 0) << "the question does not say: " << question;
        }
        const auto answered = drive({answer == "Return" ? "keys:Return" : "press-named:" + answer});
        ASSERT_EQ(answered.exitCode, 0) << answered.err;
    }
    std::string log() const { return test::readFile(home_.logFile); }
    // The PATH for the program with an xdg-open of the test's first on it, which runs `body` (lines
    // of shell).
    std::string pathWithOpener(const std::string& body) const {
        const fs::path opener = home_.dir / "opener";
        fs::create_directories(opener);
        test::writeFile(opener / "xdg-open", "#!/bin/sh\n" + body);
        fs::permissions(opener / "xdg-open", fs::perms::owner_all);
        return opener.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    }

    // The window ids xprop names in a property's value, in their order.
    static std::vector<unsigned long> windowIds(const std::vector<std::string>& xprop) {
        const std::string out = test::runProgram(xprop).out;
        std::vector<unsigned long> ids;
        for (size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 2))
            ids.push_back(std::stoul(out.substr(at), nullptr, 16));
        return ids;
    }
    static unsigned long idOf(const std::string& xdotoolId) { return std::stoul(xdotoolId); }
    // Where a window stands among the managed ones, from the bottom (-1: not there).
    static long stackPosition(unsigned long window) {
        const auto stacking = windowIds({"/usr/bin/xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
        const auto at = std::find(stacking.begin(), stacking.end(), window);
        return at == stacking.end() ? -1 : long(at - stacking.begin());
    }
    static std::optional<unsigned long> activeWindow() {
        const auto ids = windowIds({"/usr/bin/xprop", "-root", "_NET_ACTIVE_WINDOW"});
        return ids.empty() ? std::nullopt : std::optional(ids.front());
    }

    // The question asked before closing early belongs to the assistant: transient for it and
    // modal, so that the window manager keeps it in front of the assistant and gives it the keys,
    // also when the assistant comes back from behind another program's window; a click on the
    // assistant meanwhile does nothing. The question is left up; the assistant is on `step`, whose
    // main button would move it on.
    void expectQuestionHeldInFront(const std::string& step) {
        std::vector<test::ShownWindow> shown;
        ASSERT_TRUE(test::VarnoliHome::waitFor([&] {
            shown.clear();
            std::istringstream ids(
                test::runProgram({*test::programPath("xdotool"), "search", "--onlyvisible", "--name", "^Set Up Varnoli$"}).out);
            for (std::string id; ids >> id;)
                if (auto window = test::shownWindow(xvfb_->display(), id)) shown.push_back(*window);
            return shown.size() == 2;
        })) << "the assistant and its question are not both on screen";
        if (shown[1].width == 880) std::swap(shown[0], shown[1]);
        const test::ShownWindow assistant = shown[0], question = shown[1];
        ASSERT_EQ(assistant.width, 880);
        EXPECT_EQ(windowIds({"/usr/bin/xprop", "-id", question.id, "WM_TRANSIENT_FOR"}),
                  std::vector<unsigned long>{idOf(assistant.id)});
        EXPECT_THAT(test::runProgram({"/usr/bin/xprop", "-id", question.id, "_NET_WM_STATE"}).out, HasSubstr("_NET_WM_STATE_MODAL"));
        EXPECT_GT(stackPosition(idOf(question.id)), stackPosition(idOf(assistant.id)));

        // Another program in front of both, then the assistant brought back as a task list would.
        startZenity({"--info", "--text=Another program", "--width=1400", "--height=900"});
        std::string other;
        ASSERT_TRUE(test::VarnoliHome::waitFor([&] {
            other = test::visibleWindowNamed(xvfb_->display(), "^Information$");
            return !other.empty() && activeWindow() == idOf(other) && stackPosition(idOf(other)) > stackPosition(idOf(question.id));
        })) << "the other program's window did not come in front";
        test::runProgram({*test::programPath("xdotool"), "windowactivate", assistant.id});
        EXPECT_TRUE(test::VarnoliHome::waitFor([&] {
            const long below = stackPosition(idOf(other)), window = stackPosition(idOf(assistant.id));
            return below < window && window < stackPosition(idOf(question.id)) && activeWindow() == idOf(question.id);
        })) << "the question is not in front of the assistant with the keyboard";

        // A click on the assistant's main button while the question is up: the window manager
        // activates the assistant, which hands the keyboard back to its question; Return there
        // answers Continue Setup. The click reached the program before the key did.
        target_.reset();
        const int mainX = assistant.x + 880 - 32 - 60, mainY = assistant.y + assistant.height - 24 - 14;
        test::runProgram({*test::programPath("xdotool"), "mousemove", std::to_string(mainX), std::to_string(mainY), "click", "1"});
        EXPECT_TRUE(test::VarnoliHome::waitFor([&] { return activeWindow() == idOf(question.id); }))
            << "a click on the assistant left the keyboard with the assistant, which takes none";
        test::runProgram({*test::programPath("xdotool"), "key", "Return"});
        ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return assistantWindows() == 1; }));
        EXPECT_EQ(stored()["setup_assistant_resume_step"], step) << "the click went through to the assistant";
        // The same click with the question gone moves it on: the click was on the button.
        test::runProgram({*test::programPath("xdotool"), "mousemove", std::to_string(mainX), std::to_string(mainY), "click", "1"});
        EXPECT_TRUE(test::VarnoliHome::waitFor([&] { return stored()["setup_assistant_resume_step"] != step; }));
    }

    test::VarnoliHome home_;
    std::unique_ptr<test::PrivateSoundServer> sound_;
};

// A stored resume marker for `step`, left a moment ago: the next start opens the assistant there.
nlohmann::json resumingAt(const std::string& step) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return {{"setup_assistant_seen_revision", 1}, {"setup_assistant_resume_step", step}, {"setup_assistant_resume_at", now}};
}

// The same marker, the window in the `look` appearance and no sounds.
nlohmann::json resumingAt(const std::string& step, const char* look) {
    nlohmann::json settings = resumingAt(step);
    settings["appearance"] = look;
    settings["sounds"] = false;
    return settings;
}

// A file of that size without its blocks (zeros to read).
void sparseFile(const fs::path& file, uintmax_t size) {
    fs::create_directories(file.parent_path());
    test::writeFile(file, "");
    fs::resize_file(file, size);
}

TEST_F(SetupAssistantOnTheBus, AFreshHomeOpensAtWelcomeAQuitReopensWhereItWasAndAStaleMarkerIsForgotten) {
    auto instance = start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(home_.waitForLog("first-run check: data directory new=true, setup marker=none, settings keys=0, "
                                 "enabled=true \u2192 opening the setup assistant"));
    auto welcome = drive({"wait-label:Welcome to Varnoli", "wait-button:Get Started"});
    ASSERT_EQ(welcome.exitCode, 0) << welcome.err;
    expectWindowShown();
    ASSERT_TRUE(waitForStored("setup_assistant_seen_revision", 1));
    EXPECT_EQ(stored()["setup_assistant_resume_step"], "welcome");

    // Welcome, microphone (granted: nothing asks here), typing (granted under XTEST), the models.
    auto walk = drive({"press-shown:Get Started", "wait-label:Microphone", "press-shown:Continue",
                       "wait-label:Typing into other programs", "press-shown:Continue", "wait-label:Download the speech model"});
    ASSERT_EQ(walk.exitCode, 0) << walk.err << test::readFile(home_.logFile);
    ASSERT_TRUE(waitForStored("setup_assistant_resume_step", "models"));
    EXPECT_TRUE(home_.waitForLog("setup assistant: starting the transcription model download in the background"));

    EXPECT_EQ(instance->stop(SIGTERM), 0) << instance->standardError();
    EXPECT_EQ(occurrences("setup assistant: Varnoli is quitting at models — it opens again on the next launch"), 1);
    EXPECT_EQ(stored()["setup_assistant_resume_step"], "models");

    instance = start();
    ASSERT_TRUE(home_.waitForLog("setup assistant: Varnoli quit in the middle of it — opening it again at models")) << log();
    auto reopened = drive({"wait-label:Download the speech model"});
    EXPECT_EQ(reopened.exitCode, 0) << reopened.err;
    expectWindowShown();
    EXPECT_EQ(instance->stop(SIGTERM), 0);

    // A marker left 31 minutes ago: logged, removed, and nothing opens.
    nlohmann::json values = stored();
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    values["setup_assistant_resume_at"] = now - 31 * 60;
    test::writeFile(preferences(), values.dump(2));
    instance = start();
    ASSERT_TRUE(home_.waitForLog("setup assistant: left open more than 30 minutes ago — not reopening it"));
    // Logged before the marker is removed.
    EXPECT_TRUE(test::VarnoliHome::waitFor([&] { return !stored().contains("setup_assistant_resume_step"); }));
    EXPECT_FALSE(stored().contains("setup_assistant_resume_at"));
    EXPECT_EQ(occurrences("opening it again at"), 1);
    EXPECT_EQ(instance->stop(SIGTERM), 0);
}

// The commands a user may run before the first launch (the self-test the README offers among
// them) make the data folder and its prompt files, and a dictated file leaves in the settings the
// notice it told once: the first launch still opens the assistant at its welcome page.
TEST_F(SetupAssistantOnTheBus, CommandsRunBeforeTheFirstLaunchLeaveTheSetupToIt) {
    const std::optional<fs::path> spoken = test::writeSpokenWav(home_.dir / "spoken.wav", "Hello there.");
    ASSERT_TRUE(spoken);
    const std::map<std::string, std::string> environment{{"PULSE_SERVER", sound_->environment().at("PULSE_SERVER")},
                                                         {"HOME", (home_.dir / "user").string()}};
    const std::vector<std::vector<std::string>> commands = {
        {"--version"}, {"permissions"}, {"hotkeys"}, {"languages"}, {"dictate-file", spoken->string()}};
    for (const auto& command : commands) home_.run(command, environment);
    ASSERT_TRUE(fs::exists(home_.home / "prompt.txt"));
    nlohmann::json settings = stored();
    settings["apple_intelligence_unavailable_noticed"] = "notDownloaded";
    writeSettings(settings);

    auto instance = start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(home_.waitForLog("first-run check: data directory new=false, setup marker=none, settings keys=0, "
                                 "enabled=true \u2192 opening the setup assistant"))
        << log();
    auto welcome = drive({"wait-label:Welcome to Varnoli", "wait-button:Get Started"});
    ASSERT_EQ(welcome.exitCode, 0) << welcome.err << log();
    expectWindowShown();
    ASSERT_TRUE(waitForStored("setup_assistant_seen_revision", 1));
    EXPECT_EQ(instance->stop(SIGTERM), 0);
}

TEST_F(SetupAssistantOnTheBus, TheModelPageDownloadsFromTheServerCancelsResumesAndFetchesTheOptionalFilesInRowOrder) {
    test::ModelServer server(home_.dir / "server");
    // The transcription model trickles, so that it can be cancelled and resumed on its way.
    sparseFile(server.folder / "ggml-large-v3-turbo.bin", 1'624'555'275);
    test::writeFile(server.folder / "ggml-large-v3-turbo.bin.rate", "2000000");
    sparseFile(server.folder / "ggml-small.bin", 470'000'000);
    test::writeFile(server.folder / "ggml-silero-v5.1.2.bin", test::randomBytes(600'000, 7));
    const std::map<std::string, std::string> served{{"VARNOLI_MODEL_HOST", server.base}};

    auto instance = start(served);
    ASSERT_FALSE(HasFatalFailure());
    auto walk = drive({"press-shown:Get Started", "wait-label:Microphone", "press-shown:Continue",
                       "wait-label:Typing into other programs", "press-shown:Continue", "wait-label:Download the speech model"});
    ASSERT_EQ(walk.exitCode, 0) << walk.err << test::readFile(home_.logFile);
    ASSERT_TRUE(home_.waitForLog("setup assistant: starting the transcription model download in the background"));
    ASSERT_TRUE(home_.waitForLog("downloading ggml-large-v3-turbo.bin from " + server.base +
                                 "/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo.bin"));
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return server.requests().size() == 1; }));
    // Cancel keeps what came; Download asks the server for the rest of that same file.
    auto resumed = drive({"press-shown:Cancel", "wait-button:Download", "press-shown:Download", "wait-button:Cancel"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err << test::readFile(home_.logFile);
    ASSERT_TRUE(home_.waitForLog("resuming ggml-large-v3-turbo.bin ("));
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return server.requests().size() == 2; }));
    EXPECT_THAT(server.requests()[1], HasSubstr("range=bytes="));
    EXPECT_EQ(instance->stop(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(models() / "ggml-large-v3-turbo.bin"));  // nothing half-written in place

    // With the transcription model and the language model in place, Download All fetches the two
    // optional whisper files in turn.
    sparseFile(models() / "ggml-large-v3-turbo.bin", 1'624'555'275);
    sparseFile(models() / "qwen2.5-1.5b-instruct-q4_k_m.gguf", 1'117'320'736);
    instance = start(served);
    ASSERT_TRUE(home_.waitForLog("opening it again at models"));
    auto all = drive({"wait-label:The speech model is ready", "press-shown:Optional models", "press-shown:Download All",
                      "wait-label:All 3 models installed"});
    ASSERT_EQ(all.exitCode, 0) << all.err << test::readFile(home_.logFile);
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_THAT(requests[2], HasSubstr("/ggml-small.bin "));
    EXPECT_THAT(requests[3], HasSubstr("/ggml-silero-v5.1.2.bin "));
    EXPECT_EQ(sha256(models() / "ggml-small.bin"), sha256(server.folder / "ggml-small.bin"));
    EXPECT_EQ(sha256(models() / "ggml-silero-v5.1.2.bin"), sha256(server.folder / "ggml-silero-v5.1.2.bin"));
    EXPECT_EQ(instance->stop(SIGTERM), 0);
}

// Opened from the General pane's row, the assistant closes the settings window first. Its help
// link on the microphone page shows the trouble help beside it; closing it early asks first:
// Continue Setup keeps it, Close closes it and forgets the step it was on.
TEST_F(SetupAssistantOnTheBus, OpeningItClosesTheSettingsWindowAndClosingItEarlyAsksFirst) {
    writeSettings(nlohmann::json{{"setup_assistant_seen_revision", 1}, {"settings_window_mode", "advanced"}});
    auto instance = start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(home_.run({"settings"}).exitCode, 0);
    auto opened = drive({"select:General", "press-shown:Open the Setup Assistant"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err << test::readFile(home_.logFile);
    // A new client: the last one knew the program's windows as they were before the assistant's.
    opened = drive({"wait-label:Welcome to Varnoli"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err << test::readFile(home_.logFile);
    expectWindowShown();
    ASSERT_TRUE(test::VarnoliHome::waitFor([this] { return !windowShown("Settings"); })) << "the settings window stayed open";

    // The help link on the microphone page: the trouble help at its microphone topic, drawn with a
    // size. Each new window is read by a new client (a client keeps the windows it first saw).
    auto help = drive({"press-shown:Get Started", "wait-label:Microphone", "press-shown:Having trouble?"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    help = drive({"shown-label:Check that the microphone is plugged in"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    EXPECT_THAT(help.out, HasSubstr("label Check that the microphone is plugged in and not muted in the desktop's sound settings. "));
    ASSERT_EQ(drive({"keys:Escape"}).exitCode, 0);

    // The window's close button (Alt+F4 through the window manager) asks first, in front of the
    // assistant, which waits for the answer.
    ASSERT_TRUE(waitForStored("setup_assistant_resume_step", "microphoneAccess"));
    ASSERT_EQ(drive({"activate:Set Up Varnoli", "keys:alt+F4", "wait-button:Continue Setup"}).exitCode, 0);
    // No model yet: dictation does not work, and the question names where the assistant opens again.
    auto question = drive({"wait-label:Dictation may not work until setup is finished. You can open the assistant again with "
                           "Setup Assistant in the status menu, or in Settings › General."});
    EXPECT_EQ(question.exitCode, 0) << question.err;
    ASSERT_NO_FATAL_FAILURE(expectQuestionHeldInFront("microphoneAccess"));
    EXPECT_EQ(occurrences("setup assistant: closed before the end"), 0);
    ASSERT_EQ(drive({"press-shown:Back", "wait-label:Microphone"}).exitCode, 0);
    ASSERT_TRUE(waitForStored("setup_assistant_resume_step", "microphoneAccess"));
    expectWindowShown();

    ASSERT_EQ(drive({"activate:Set Up Varnoli", "keys:alt+F4"}).exitCode, 0);
    auto closed = drive({"press-named:Close"});
    ASSERT_EQ(closed.exitCode, 0) << closed.err;
    ASSERT_TRUE(home_.waitForLog("setup assistant: closed before the end (at microphoneAccess)"));
    ASSERT_TRUE(test::VarnoliHome::waitFor([this] { return !windowShown("Set Up Varnoli"); }));
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return !stored().contains("setup_assistant_resume_step"); }));
    EXPECT_FALSE(stored().contains("setup_assistant_resume_at"));
    EXPECT_EQ(instance->stop(SIGTERM), 0);
}

// An installed copy on its finish page: the start-at-login switch writes the desktop's autostart
// entry (which desktop-file-validate accepts) and takes it away again; Finish forgets the step and
// opens the home window.
TEST_F(SetupAssistantOnTheBus, TheFinishPageOfAnInstalledCopySetsStartAtLoginAndOpensHome) {
    if (!test::programInstalled("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is not installed";
    const fs::path prefix = home_.dir / "prefix";
    const fs::path scripts = fs::path(VARNOLI_ENDTOEND_FIXTURES) / "../../../scripts";
    auto installed = test::runProgram({(scripts / "install-program").string(), test::binDir().parent_path().string(), prefix.string()});
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    // Everything the finish needs is done: a model in place and the step remembered a moment ago.
    sparseFile(models() / "ggml-large-v3-turbo.bin", 1'624'555'275);
    writeSettings(resumingAt("finish"));
    const fs::path autostart = home_.dir / "config" / "autostart" / "varnoli.desktop";

    auto instance = start({}, (prefix / "bin" / "varnoli").string());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(home_.waitForLog("setup assistant: Varnoli quit in the middle of it — opening it again at finish"));
    // Showing the finish page turns start at login on, once for this installation.
    auto shown = drive({"wait-label:You're all set", "checked:Start Varnoli when you log in=yes"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err << test::readFile(home_.logFile);
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return fs::exists(autostart); }));
    auto validated = test::runProgram({*test::programPath("desktop-file-validate"), autostart.string()});
    EXPECT_EQ(validated.exitCode, 0) << validated.out << validated.err << test::readFile(autostart);
    EXPECT_THAT(test::readFile(autostart), HasSubstr("Exec=\"" + (prefix / "bin" / "varnoli").string() + "\""));

    auto off = drive({"click:Start Varnoli when you log in", "checked:Start Varnoli when you log in=no"});
    ASSERT_EQ(off.exitCode, 0) << off.err;
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return !fs::exists(autostart); }));
    auto on = drive({"click:Start Varnoli when you log in", "checked:Start Varnoli when you log in=yes"});
    ASSERT_EQ(on.exitCode, 0) << on.err;
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return fs::exists(autostart); }));
    EXPECT_EQ(test::runProgram({*test::programPath("desktop-file-validate"), autostart.string()}).exitCode, 0);

    auto finished = drive({"press-shown:Finish"});
    ASSERT_EQ(finished.exitCode, 0) << finished.err;
    ASSERT_TRUE(test::VarnoliHome::waitFor([this] { return windowShown("Varnoli"); })) << test::readFile(home_.logFile);
    ASSERT_TRUE(test::VarnoliHome::waitFor([this] { return !windowShown("Set Up Varnoli"); }));
    EXPECT_FALSE(stored().contains("setup_assistant_resume_step"));
    EXPECT_EQ(occurrences("setup assistant: closed before the end"), 0);  // no question at the finish
    EXPECT_TRUE(fs::exists(autostart));
    EXPECT_EQ(instance->stop(SIGTERM), 0);
}

// A file the server does not have fails its row, which says why, and Download All goes on with the
// next: the voice-activity model is fetched and put in place, and the language model, which the
// server lacks too, fails in its own row. Each missing file is asked for once.
TEST_F(SetupAssistantOnTheBus, AFailedRowSaysWhyAndDownloadAllGoesOnWithTheNext) {
    test::ModelServer server(home_.dir / "server");
    test::writeFile(server.folder / "ggml-silero-v5.1.2.bin", test::randomBytes(600'000, 9));
    sparseFile(models() / "ggml-large-v3-turbo.bin", 1'624'555'275);
    auto instance = start({{"VARNOLI_MODEL_HOST", server.base}});
    ASSERT_FALSE(HasFatalFailure());
    auto walk = drive({"press-shown:Get Started", "wait-label:Microphone", "press-shown:Continue",
                       "wait-label:Typing into other programs", "press-shown:Continue", "wait-label:The speech model is ready",
                       "press-shown:Optional models", "press-shown:Download All"});
    ASSERT_EQ(walk.exitCode, 0) << walk.err << test::readFile(home_.logFile);
    ASSERT_TRUE(home_.waitForLog("[ERROR] ggml-small.bin")) << log();
    ASSERT_TRUE(home_.waitForLog("ggml-silero-v5.1.2.bin installed at")) << log();
    ASSERT_TRUE(home_.waitForLog("[ERROR] qwen2.5-1.5b-instruct-q4_k_m.gguf")) << log();
    auto rows = drive({"wait-label:2 of 3 not installed", "wait-button:Try Again", "names"});
    ASSERT_EQ(rows.exitCode, 0) << rows.err << log();
    size_t again = 0;
    for (size_t at = rows.out.find("push button: Try Again"); at != std::string::npos; at = rows.out.find("push button: Try Again", at + 1))
        ++again;
    EXPECT_EQ(again, 2u) << rows.out;  // the two rows that failed, each with its reason
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_THAT(requests[0], HasSubstr("/ggml-small.bin "));
    EXPECT_THAT(requests[1], HasSubstr("/ggml-silero-v5.1.2.bin "));
    EXPECT_THAT(requests[2], HasSubstr("/qwen2.5-1.5b-instruct-q4_k_m.gguf "));
    EXPECT_FALSE(fs::exists(models() / "ggml-small.bin"));
    EXPECT_TRUE(fs::exists(models() / "ggml-silero-v5.1.2.bin"));
    EXPECT_EQ(instance->stop(SIGTERM), 0);
}

// The on-device language model's row downloads like the whisper ones: Download All with every
// whisper file in place asks the server for it alone, and a file far smaller than the model is
// refused in its row, nothing put in place.
TEST_F(SetupAssistantOnTheBus, TheLanguageModelRowDownloadsAndSaysWhyAShortFileIsRefused) {
    test::ModelServer server(home_.dir / "server");
    test::writeFile(server.folder / "qwen2.5-1.5b-instruct-q4_k_m.gguf", test::randomBytes(3'000'000, 5));
    sparseFile(models() / "ggml-large-v3-turbo.bin", 1'624'555'275);
    sparseFile(models() / "ggml-small.bin", 487'601'967);
    test::writeFile(models() / "ggml-silero-v5.1.2.bin", test::randomBytes(600'000, 3));
    writeSettings(resumingAt("models"));
    auto instance = start({{"VARNOLI_MODEL_HOST", server.base}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(home_.waitForLog("opening it again at models")) << log();
    auto walk = drive({"wait-label:The speech model is ready", "press-shown:Optional models", "wait-label:1 of 3 not installed",
                       "press-shown:Download All", "wait-button:Try Again",
                       "wait-label:The download ended early: 2.9 MB received of 1.1 GB.", "names"});
    ASSERT_EQ(walk.exitCode, 0) << walk.err << log();
    EXPECT_TRUE(home_.waitForLog("[ERROR] qwen2.5-1.5b-instruct-q4_k_m.gguf: "));
    EXPECT_THAT(walk.out, HasSubstr("label: On-device language model"));
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_THAT(requests[0], HasSubstr("/Qwen/Qwen2.5-1.5B-Instruct-GGUF/resolve/main/qwen2.5-1.5b-instruct-q4_k_m.gguf "));
    EXPECT_FALSE(fs::exists(models() / "qwen2.5-1.5b-instruct-q4_k_m.gguf"));
    EXPECT_EQ(instance->stop(SIGTERM), 0);
}

// With a model chosen nothing is missing, and the assistant is still within reach: from the General
// pane's row and from the status menu's row under Settings. Closed early (after Return answered the
// question with its default, Continue Setup), it opens again at the step it was left at.
TEST_F(SetupAssistantOnTheBus, WithAModelItOpensFromTheGeneralPaneAndTheStatusMenuWhereItWasLeft) {
    if (!test::programInstalled("trayer")) GTEST_SKIP() << "trayer is not installed";
    sparseFile(models() / "ggml-large-v3-turbo.bin", 1'624'555'275);
    writeSettings(nlohmann::json{{"setup_assistant_seen_revision", 1}, {"settings_window_mode", "advanced"}, {"sounds", false}});
    test::BackgroundProgram tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] {
        return !test::runProgram({*test::programPath("xdotool"), "search", "--onlyvisible", "--class", "trayer"}).out.empty();
    }));
    auto instance = start();
    ASSERT_FALSE(HasFatalFailure());

    // The General pane: no warning stands, its own row opens the assistant.
    ASSERT_EQ(home_.run({"settings"}).exitCode, 0);
    auto opened = drive({"select:General", "press-shown:Open the Setup Assistant"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err << log();
    opened = drive({"wait-label:Welcome to Varnoli"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err << log();
    expectWindowShown();

    // The microphone page names the sound server's microphone, and its step is ready.
    auto walk = drive({"press-shown:Get Started", "wait-label:Microphone", "wait-button:Continue", "names"});
    ASSERT_EQ(walk.exitCode, 0) << walk.err << log();
    EXPECT_THAT(walk.out, HasSubstr("image: Unix FIFO source"));
    walk = drive({"press-shown:Continue", "wait-label:Typing into other programs", "press-shown:Continue",
                  "wait-label:The speech model is ready", "press-shown:Continue", "wait-label:Hold Right Ctrl and speak"});
    ASSERT_EQ(walk.exitCode, 0) << walk.err << log();
    ASSERT_TRUE(waitForStored("setup_assistant_resume_step", "practiceHold"));

    // Return answers the question with Continue Setup: the assistant stays, on its page. With the
    // model in place dictation works already, and the question says so.
    ASSERT_NO_FATAL_FAILURE(closeEarly("Return", "Dictation is ready to use; what is left is practice. You can open the assistant "
                                                 "again with Setup Assistant in the status menu, or in Settings › General."));
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return assistantWindows() == 1; }));
    expectWindowShown();
    EXPECT_EQ(occurrences("setup assistant: closed before the end"), 0);
    EXPECT_EQ(stored()["setup_assistant_resume_step"], "practiceHold");

    ASSERT_NO_FATAL_FAILURE(closeEarly("Close"));
    ASSERT_TRUE(home_.waitForLog("setup assistant: closed before the end (at practiceHold)"));
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return assistantWindows() == 0; }));

    // The status menu's row opens it again at the hold practice.
    std::optional<test::ShownWindow> icon;
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] {
        for (const auto& g : test::visibleWindowsOfClass(xvfb_->display(), "varnoli"))
            if (g.width > 0 && g.width <= 64 && g.height <= 64) return icon = g, true;
        return false;
    })) << log();
    test::runProgram({*test::programPath("xdotool"), "mousemove", std::to_string(icon->x + icon->width / 2),
                      std::to_string(icon->y + icon->height / 2), "click", "1"});
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] {
        for (const auto& g : test::visibleWindowsOfClass(xvfb_->display(), "varnoli"))
            if (g.height > 100 && g.width < 600) return true;
        return false;
    })) << "the status menu did not open";
    // The menu is not on the accessibility bus: its row is reached by the keyboard, from the foot
    // of the menu up (Quit Completely, Relaunch, Check for Updates, then Setup Assistant, right
    // under Settings).
    ASSERT_TRUE(test::tapKeys({"Up", "Up", "Up", "Up", "Return"}));
    auto fromMenu = drive({"wait-label:Hold Right Ctrl and speak"});
    ASSERT_EQ(fromMenu.exitCode, 0) << fromMenu.err << log();
    expectWindowShown();
    ASSERT_TRUE(waitForStored("setup_assistant_resume_step", "practiceHold"));

    // Left one step back, at the model page: the General pane opens it there.
    ASSERT_EQ(drive({"press-shown:Back", "wait-label:The speech model is ready"}).exitCode, 0);
    ASSERT_TRUE(waitForStored("setup_assistant_resume_step", "models"));
    ASSERT_NO_FATAL_FAILURE(closeEarly("Close"));
    ASSERT_TRUE(home_.waitForLog("setup assistant: closed before the end (at models)"));
    ASSERT_EQ(home_.run({"settings"}).exitCode, 0);
    ASSERT_EQ(drive({"select:General", "press-shown:Open the Setup Assistant"}).exitCode, 0);
    auto again = drive({"wait-label:The speech model is ready"});
    EXPECT_EQ(again.exitCode, 0) << again.err << log();
    expectWindowShown();
    EXPECT_EQ(instance->stop(SIGTERM), 0);
}

// Every page in the light and the dark look, as the user sees it: each text named here is on the
// screen, whole (not cut by the window), and reads at 4.5:1 or more; the screenshots stay beside
// the test's folders for a look.
TEST_F(SetupAssistantOnTheBus, EveryPageReadsInTheLightAndTheDarkLook) {
    sparseFile(models() / "ggml-large-v3-turbo.bin", 1'624'555'275);
    struct Page {
        const char* step;
        std::vector<std::string> texts;
    };
    const std::vector<Page> pages = {
        {"welcome", {"Welcome to Varnoli", "No account needed."}},
        {"microphoneAccess", {"Microphone", "Ready", "Your speech and text stay on this computer.", "Step"}},
        {"accessibility", {"Typing into other programs", "Ready", "Step"}},
        {"models", {"The speech model is ready", "Step"}},
        {"practiceHold", {"Hold Right Ctrl and speak", "Keep Right Ctrl held while you speak", "Step"}},
        {"finish", {"You're all set", "Start Varnoli when you log in",
                    "Finish opens the home window, where your voice key and today's dictations are."}},
    };
    for (const char* look : {"light", "dark"}) {
        for (const Page& page : pages) {
            SCOPED_TRACE(std::string(look) + " " + page.step);
            writeSettings(resumingAt(page.step, look));
            auto instance = start();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(home_.waitForLog(std::string("opening it again at ") + page.step)) << log();
            expectWindowShown();
            ASSERT_NO_FATAL_FAILURE(expectLabelsReadable(xvfb_->display(), page.texts,
                                                         home_.dir / (std::string(look) + "-" + page.step + ".png")));
            EXPECT_EQ(instance->stop(SIGTERM), 0);
        }
    }
}

// Offline (every model address is a closed port), the model page takes a file of the user's own in
// place of the download, through the file dialog: one too small for its name is refused with the
// reason, a usable one is shown by its own name and size and lets the step be left. Both read on
// screen, whole and at 4.5:1, in the light and the dark look.
TEST_F(SetupAssistantOnTheBus, OfflineAChosenModelFileFinishesTheModelStep) {
    const fs::path files = home_.dir / "files";
    sparseFile(files / "ggml-small.bin", 148'000'000);
    fs::create_directories(files);
    ASSERT_TRUE(test::writeWhisperTestModel(files / "ggml-base.bin"));
    const std::string refusal = "ggml-small.bin is 148 MB; a complete one is about 488 MB.";
    for (const char* look : {"light", "dark"}) {
        SCOPED_TRACE(look);
        writeSettings(resumingAt("models", look));
        auto instance = start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(home_.waitForLog("opening it again at models")) << log();

        auto refused = drive({"wait-label:Download the speech model", "press-shown:Choose a model file…",
                              "activate:Choose a whisper model file", "type:" + (files / "ggml-small.bin").string(),
                              "keys:Return", "wait-label:" + refusal, "names"});
        ASSERT_EQ(refused.exitCode, 0) << refused.err << log();
        // Only the required row shows with the optional ones folded: one chooser.
        size_t choosers = 0;
        for (size_t at = refused.out.find("push button: Choose a model file…"); at != std::string::npos;
             at = refused.out.find("push button: Choose a model file…", at + 1))
            ++choosers;
        EXPECT_EQ(choosers, 1u) << refused.out;
        EXPECT_FALSE(stored().contains("whisper_model"));
        ASSERT_NO_FATAL_FAILURE(expectLabelsReadable(xvfb_->display(), {refusal}, home_.dir / (std::string(look) + "-refused-model.png")));

        auto taken = drive({"press-shown:Choose a model file…", "activate:Choose a whisper model file",
                            "type:" + (files / "ggml-base.bin").string(), "keys:Return", "wait-label:The speech model is ready",
                            "wait-button:Continue", "names"});
        ASSERT_EQ(taken.exitCode, 0) << taken.err << log();
        ASSERT_TRUE(waitForStored("whisper_model", (files / "ggml-base.bin").string()));
        EXPECT_THAT(taken.out, HasSubstr("label: ggml-base.bin"));
        const std::string size = ModelStore::sizeLabel(int64_t(fs::file_size(files / "ggml-base.bin")));
        EXPECT_THAT(taken.out, HasSubstr("label: " + size));
        EXPECT_THAT(taken.out, ::testing::Not(HasSubstr("Large v3 Turbo")));

        // On screen: the row's name and size and the page's title, whole and readable.
        ASSERT_NO_FATAL_FAILURE(expectLabelsReadable(xvfb_->display(), {"ggml-base.bin", size, "The speech model is ready"},
                                                     home_.dir / (std::string(look) + "-chosen-model.png")));

        // Continue leaves the step with nothing downloaded.
        auto onward = drive({"press-shown:Continue", "wait-label:Hold Right Ctrl and speak"});
        EXPECT_EQ(onward.exitCode, 0) << onward.err << log();
        EXPECT_FALSE(fs::exists(models() / "ggml-large-v3-turbo.bin"));
        EXPECT_EQ(instance->stop(SIGTERM), 0);
    }
}

// On a desktop where nothing opens folders or addresses (xdg-open ends with 3, "no method
// available"), Show Log Folder and Contact Support in the help's log topic say so where the help
// was, with the folder's path or the page's address in a field that holds the keyboard, selected:
// Ctrl+C copies it. Each failure is logged. The text reads whole and at 4.5:1 in both looks.
TEST_F(SetupAssistantOnTheBus, WhereNothingOpensTheLogFolderTheHelpShowsItsPathToCopy) {
    const std::string path = pathWithOpener("echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    const std::string logFolder = home_.logFile.parent_path().string();
    const std::string folderFailed = "Could not open the log folder: no program on this desktop could open it. Its path, to copy:";
    const std::string pageFailed = "Could not open the contact page: no program on this desktop could open it. Its address, to copy:";
    auto clipboard = [] { return test::runProgram({*test::programPath("xclip"), "-o", "-selection", "clipboard"}).out; };
    for (const char* look : {"light", "dark"}) {
        SCOPED_TRACE(look);
        writeSettings(resumingAt("models", look));
        auto instance = start({{"PATH", path}});
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(home_.waitForLog("opening it again at models")) << log();

        struct Case {
            const char* button;
            std::string failure, place;
        } const cases[] = {{"Show Log Folder", folderFailed, logFolder}, {"Contact Support", pageFailed, "https://varnoli.jp/contact"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.button);
            const int failedBefore = occurrences("[WARN] open: xdg-open did not open it: exited with status 3");
            // The help link on the model page opens the help at its log topic.
            auto help = drive({"wait-label:Download the speech model", "press-shown:Having trouble?"});
            ASSERT_EQ(help.exitCode, 0) << help.err << log();
            auto pressed = drive({std::string("press-shown:") + c.button});
            ASSERT_EQ(pressed.exitCode, 0) << pressed.err << log();
            auto shown = drive({"wait-label:" + c.failure, "names"});
            ASSERT_EQ(shown.exitCode, 0) << shown.err << log();
            EXPECT_THAT(shown.out, HasSubstr("text: " + c.failure));  // the field, named by what it holds
            ASSERT_NO_FATAL_FAILURE(expectLabelsReadable(xvfb_->display(), {c.failure},
                                                         home_.dir / (std::string(look) + "-" + c.button + "-failed.png")));
            EXPECT_EQ(occurrences("[WARN] open: xdg-open did not open it: exited with status 3"), failedBefore + 1);
            // The place is selected in a field with the keyboard: Ctrl+C copies it as it is.
            ASSERT_EQ(drive({"keys:ctrl+c"}).exitCode, 0);
            EXPECT_TRUE(test::VarnoliHome::waitFor([&] { return clipboard() == c.place; })) << clipboard();
            ASSERT_EQ(drive({"keys:Escape"}).exitCode, 0);
        }
        EXPECT_EQ(instance->stop(SIGTERM), 0);
    }
}

// Clicked as a user clicks, in a help opened afresh (no failure shown before), Show Log Folder where
// nothing opens folders (xdg-open looks a while, then ends with 3) leaves the log folder's path on
// screen to copy, and the help link then answers its first click.
TEST_F(SetupAssistantOnTheBus, AFreshHelpClickedShowsTheLogFolderToCopyWhereNothingOpensIt) {
    const std::string path = pathWithOpener("sleep 0.5\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    const std::string folderFailed = "Could not open the log folder: no program on this desktop could open it. Its path, to copy:";
    writeSettings(resumingAt("models", "light"));
    auto instance = start({{"PATH", path}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(home_.waitForLog("opening it again at models")) << log();
    auto help = drive({"wait-label:Download the speech model", "click:Having trouble?", "wait-button:Show Log Folder"});
    ASSERT_EQ(help.exitCode, 0) << help.err << log();
    auto shown = drive({"click:Show Log Folder", "wait-label:" + folderFailed, "names"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err << log();
    ASSERT_NO_FATAL_FAILURE(expectLabelsReadable(xvfb_->display(), {folderFailed}, home_.dir / "fresh-help-failed.png"));
    auto clipboard = [] { return test::runProgram({*test::programPath("xclip"), "-o", "-selection", "clipboard"}).out; };
    ASSERT_EQ(drive({"keys:ctrl+c"}).exitCode, 0);
    EXPECT_TRUE(test::VarnoliHome::waitFor([&] { return clipboard() == home_.logFile.parent_path().string(); })) << clipboard();
    ASSERT_EQ(drive({"keys:Escape"}).exitCode, 0);
    // One click on the link opens the help again.
    auto again = drive({"click:Having trouble?", "wait-button:Show Log Folder"});
    EXPECT_EQ(again.exitCode, 0) << again.err << log();
    EXPECT_EQ(instance->stop(SIGTERM), 0);
}

// A finished setup stays finished: opened again from the General pane and left open while Varnoli
// quits, the assistant keeps no step to come back to, and the next launch opens nothing.
TEST_F(SetupAssistantOnTheBus, AFinishedSetupOpenedAgainAtAQuitDoesNotComeBack) {
    sparseFile(models() / "ggml-large-v3-turbo.bin", 1'624'555'275);
    nlohmann::json settings = resumingAt("finish");
    settings["settings_window_mode"] = "advanced";
    settings["sounds"] = false;
    writeSettings(settings);
    auto instance = start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(home_.waitForLog("setup assistant: Varnoli quit in the middle of it — opening it again at finish")) << log();
    auto finished = drive({"wait-label:You're all set", "press-shown:Finish"});
    ASSERT_EQ(finished.exitCode, 0) << finished.err << log();
    ASSERT_TRUE(waitForStored("setup_assistant_finished", true)) << log();
    ASSERT_TRUE(test::VarnoliHome::waitFor([this] { return !windowShown("Set Up Varnoli"); }));

    ASSERT_EQ(home_.run({"settings"}).exitCode, 0);
    auto opened = drive({"select:General", "press-shown:Open the Setup Assistant"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err << log();
    opened = drive({"wait-label:Welcome to Varnoli", "press-shown:Get Started", "wait-label:Microphone"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err << log();
    expectWindowShown();
    EXPECT_FALSE(stored().contains("setup_assistant_resume_step"));
    EXPECT_EQ(instance->stop(SIGTERM), 0);
    EXPECT_EQ(occurrences("setup assistant: Varnoli is quitting at microphoneAccess — setup was finished, so it stays closed on "
                          "the next launch"),
              1);
    EXPECT_FALSE(stored().contains("setup_assistant_resume_step"));

    instance = start();
    ASSERT_TRUE(home_.waitForLog("\u2192 not opening it")) << log();
    // A settings window asked for after the launch comes after anything the launch opened.
    ASSERT_EQ(home_.run({"settings"}).exitCode, 0);
    ASSERT_EQ(drive({"select:General"}).exitCode, 0);
    EXPECT_EQ(occurrences("opening it again at"), 1);
    EXPECT_FALSE(windowShown("Set Up Varnoli"));
    EXPECT_EQ(instance->stop(SIGTERM), 0);
}

// Offline, leaving the typing step starts the speech model's download, which fails at once and
// says why in its row, the ring's middle empty. A file chosen for the live preview's row leaves that
// failure on screen (the ring does not turn to "0%", as if a download had begun); a file chosen for
// the speech model's own row is shown done, by its name, the ring full with its tick. Read on
// screen, whole and at 4.5:1, in the light and the dark look.
TEST_F(SetupAssistantOnTheBus, OfflineAFileChosenForAnotherRowLeavesTheFailedDownloadOnScreen) {
    const fs::path files = home_.dir / "files";
    fs::create_directories(files);
    for (const char* name : {"ggml-base.bin", "ggml-tiny.bin"}) ASSERT_TRUE(test::writeWhisperTestModel(files / name));
    const std::string noConnection = "No internet connection, so the model cannot be downloaded. Connect and try again, or "
                                     "choose a model file you already have.";
    auto choose = [&](const std::string& row, const std::string& file, const std::string& shown) {
        return drive({"press-shown:Choose a model file… " + row, "activate:Choose a whisper model file",
                      "type:" + (files / file).string(), "keys:Return", "wait-label:" + shown, "names"});
    };
    for (const char* look : {"light", "dark"}) {
        SCOPED_TRACE(look);
        writeSettings(resumingAt("accessibility", look));
        auto instance = start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(home_.waitForLog("opening it again at accessibility")) << log();
        auto failed = drive({"wait-label:Typing into other programs", "press-shown:Continue", "wait-label:" + noConnection});
        ASSERT_EQ(failed.exitCode, 0) << failed.err << log();

        ASSERT_EQ(drive({"press-shown:Optional models"}).exitCode, 0);
        auto preview = choose("Small", "ggml-tiny.bin", "ggml-tiny.bin");
        ASSERT_EQ(preview.exitCode, 0) << preview.err << log();
        ASSERT_TRUE(waitForStored("preview_model", (files / "ggml-tiny.bin").string()));
        EXPECT_THAT(preview.out, HasSubstr("label: " + noConnection));
        EXPECT_THAT(preview.out, HasSubstr("push button: Try Again"));
        EXPECT_THAT(preview.out, ::testing::Not(HasSubstr("label: 0%")));
        EXPECT_THAT(preview.out, HasSubstr("label: ggml-tiny.bin"));
        // The preview's row lies below the list's fold; the failure stays in sight above it.
        ASSERT_NO_FATAL_FAILURE(expectLabelsReadable(xvfb_->display(), {noConnection},
                                                     home_.dir / (std::string(look) + "-preview-chosen.png")));

        auto speech = choose("Large v3 Turbo", "ggml-base.bin", "The speech model is ready");
        ASSERT_EQ(speech.exitCode, 0) << speech.err << log();
        EXPECT_THAT(speech.out, HasSubstr("label: ggml-base.bin"));
        EXPECT_THAT(speech.out, HasSubstr("label: \u2713"));
        EXPECT_THAT(speech.out, ::testing::Not(HasSubstr("label: 0%")));
        EXPECT_THAT(speech.out, ::testing::Not(HasSubstr(noConnection)));
        ASSERT_NO_FATAL_FAILURE(expectLabelsReadable(xvfb_->display(), {"The speech model is ready", "ggml-base.bin"},
                                                     home_.dir / (std::string(look) + "-speech-chosen.png")));
        EXPECT_EQ(instance->stop(SIGTERM), 0);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
