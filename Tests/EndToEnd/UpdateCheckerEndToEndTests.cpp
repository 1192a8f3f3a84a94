// The update checker against a loopback HTTPS server of the test's own (its certificate trusted
// through CURL_CA_BUNDLE): the feed with its entity tag, the size limits, a real download, the digest,
// the mount, the signature, and finally the swap of an installed copy by the installer helper.
#include "AppUpdateKit/UpdateState.h"
#include "EndToEnd/UpdateFixtures.h"
#include "Platform/ApplicationLoop.h"
#include "Platform/MainQueue.h"
#include "Platform/fake/ManualMainQueue.h"
#include "TebrinAPI/Foundations/Base64.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Shell/InstanceStart.h"
#include "tebrin/Update/UpdateChecker.h"
#include "tebrin/Update/ui/QtInstallerUpdatePanel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QPushButton>

#include <csignal>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace update_test;
using ::testing::HasSubstr;
using Kind = InstallerUpdatePanel::State::Kind;

nlohmann::json manifestFor(const FeedServer& server, const fs::path& image, const std::string& name) {
    return {{"schema", 1},
            {"shortVersion", "0.2.0"},
            {"buildNumber", 6},
            {"minimumSystemVersion", "1"},
            {"dmgURL", server.url(name)},
            {"dmgSHA256", *InstallerUpdate::sha256(image)},
            {"dmgSize", static_cast<int64_t>(fs::file_size(image))}};
}

// An image file holding a signed copy of the small program under the folder name "Varnoli".
fs::path makeImage(const fs::path& dir, const std::string& name, const TestKey& key, const fs::path& mark,
                   const std::string& build = "6") {
    const fs::path content = dir / ("content-" + name);
    makeBundle(content / "Varnoli", mark, key, build);
    const fs::path image = dir / "www" / name;
    fs::create_directories(image.parent_path());
    EXPECT_EQ(runProgram({"/usr/bin/mksquashfs", content.string(), image.string(), "-noappend", "-quiet"}).exitCode, 0);
    return image;
}

void setFeed(const std::string& url) {
    Config config = Config::reload();
    config.updateFeedURL = url;
    ASSERT_TRUE(config.save());
}

std::string logText() {
    appLog().flush();
    return readFile(appLog().fileURL());
}

class UpdateCheckerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        appLog().setDebugEnabled(true);
        makeBundle(dir / "apps/Varnoli", dir / "old-mark", key, "5");
    }
    std::shared_ptr<UpdateChecker> makeChecker() {
        UpdateChecker::Environment env;
        env.mainQueue = &queue;
        env.scheduleAfter = [](double, std::function<void()>) {};
        env.terminate = [this] { ++terminated; };
        env.openURL = [this](const std::string& url) { opened.push_back(url); };
        env.running = RunningApp{dir / "apps/Varnoli", *BundleInfo::read(dir / "apps/Varnoli"), key.publicKey};
        env.stateFile = dir / "home/update-state.json";
        env.temporaryDir = dir / "tmp";
        env.system = SystemVersion::make(6, 1, 0);
        return std::make_shared<UpdateChecker>(panel, env);
    }
    bool waitForPanel(Kind kind) {
        return queue.runUntil([&] { return !panel.shown.empty() && panel.shown.back() == kind; }, std::chrono::seconds(60));
    }
    bool nothingLeftBehind() {
        return fs::is_empty(dir / "tmp") && !fs::exists(InstallerUpdate::stagingFolder(dir / "apps/Varnoli")) &&
               readFile("/proc/self/mountinfo").find(dir.path().string()) == std::string::npos;
    }

    TempDir dir;
    TestKey key;
    ManualMainQueue queue;
    RecordingPanel panel;
    int terminated = 0;
    std::vector<std::string> opened;
};

TEST_F(UpdateCheckerEndToEnd, EntityTagTurnedDownBuildAndOversizedFeed) {
    FeedServer server(dir.path());
    const fs::path image = makeImage(dir.path(), "update.squashfs", key, dir / "mark");
    writeFile(server.folder / "update-manifest.json", manifestFor(server, image, "update.squashfs").dump());
    setFeed(server.url("update-manifest.json"));
    auto checker = makeChecker();
    int stateChanges = 0;
    checker->onStateChanged = [&] { ++stateChanges; };
    checker->start();

    checker->check(false);
    ASSERT_TRUE(waitForPanel(Kind::updateAvailable));
    ASSERT_TRUE(queue.runUntil([&] { return stateChanges == 1; }, std::chrono::seconds(10)));  // the check's time
    panel.dismiss();  // turned down
    EXPECT_EQ(UpdateState::load(dir / "home/update-state.json").dismissedBuild, 6);
    EXPECT_TRUE(queue.runUntil([&] { return stateChanges == 2; }, std::chrono::seconds(10)));

    // Unchanged feed: 304, and the manifest that came with the tag decides: turned down, not shown.
    const int64_t before = UpdateState::load(dir / "home/update-state.json").lastCheckMs;
    panel.shown.clear();
    checker->check(false);
    ASSERT_TRUE(queue.runUntil([&] { return UpdateState::load(dir / "home/update-state.json").lastCheckMs != before; },
                               std::chrono::seconds(30)));
    queue.runPending();
    EXPECT_TRUE(panel.shown.empty());
    checker->check(true);  // a manual check offers it again
    panel.shown.clear();
    ASSERT_TRUE(waitForPanel(Kind::updateAvailable));
    EXPECT_THAT(server.requests(), HasSubstr("if-none-match=\""));
    EXPECT_THAT(server.requests(), HasSubstr("ua=Varnoli"));

    panel.dismiss();
    writeFile(server.folder / "big.json", std::string(65537, ' '));
    setFeed(server.url("big.json"));
    checker->check(true);
    ASSERT_TRUE(waitForPanel(Kind::checkFailed));
    EXPECT_EQ(panel.failure, "answer");
    EXPECT_THAT(logText(), HasSubstr("bytes, refusing to parse it"));
    // The failed check stands in the state file for the settings window until a check succeeds.
    EXPECT_GT(UpdateState::load(dir / "home/update-state.json").lastFailedCheckMs, 0);
    EXPECT_EQ(UpdateState::load(dir / "home/update-state.json").lastFailure, "answer");
    writeFile(server.folder / "exact.json", manifestFor(server, image, "update.squashfs").dump() +
                                                std::string(65536 - manifestFor(server, image, "update.squashfs").dump().size(), ' '));
    setFeed(server.url("exact.json"));
    checker->check(true);
    ASSERT_TRUE(waitForPanel(Kind::updateAvailable));
    EXPECT_EQ(UpdateState::load(dir / "home/update-state.json").lastFailedCheckMs, 0);
}

TEST_F(UpdateCheckerEndToEnd, WrongDigestWrongSignatureAndOversizedDownloadInstallNothing) {
    if (!fuseAvailable()) GTEST_SKIP() << "FUSE (/dev/fuse, squashfuse, mksquashfs) is not available here";
    FeedServer server(dir.path());
    const fs::path good = makeImage(dir.path(), "good.squashfs", key, dir / "mark");
    const fs::path foreign = makeImage(dir.path(), "foreign.squashfs", TestKey(), dir / "mark");
    // A correctly signed older build, announced by the (unsigned) feed as build 6.
    const fs::path older = makeImage(dir.path(), "older.squashfs", key, dir / "mark", "2");
    nlohmann::json wrongDigest = manifestFor(server, good, "good.squashfs");
    wrongDigest["dmgSHA256"] = std::string(64, '0');
    nlohmann::json tooBig = manifestFor(server, good, "good.squashfs");
    tooBig["dmgSize"] = tooBig["dmgSize"].get<int64_t>() - 1;
    const std::pair<nlohmann::json, const char*> cases[] = {
        {wrongDigest, "update: SHA-256 mismatch, got "},
        {manifestFor(server, foreign, "foreign.squashfs"), "update: the downloaded copy is not signed like this one"},
        {tooBig, "update: size mismatch, got "},
        {manifestFor(server, older, "older.squashfs"),
         "update: the downloaded copy is build 2, the feed announced build 6 and this is build 5; not installing it"},
    };
    auto checker = makeChecker();
    checker->start();
    for (const auto& [manifest, line] : cases) {
        writeFile(server.folder / "update-manifest.json", manifest.dump());
        setFeed(server.url("update-manifest.json"));
        panel.shown.clear();
        checker->check(true);
        ASSERT_TRUE(waitForPanel(Kind::updateAvailable)) << line;
        panel.onInstall();
        ASSERT_TRUE(waitForPanel(Kind::updateFailed)) << line;
        // The image is detached and the work folder removed after the panel state was posted.
        bool clean = false;
        for (int i = 0; i < 3000 && !(clean = nothingLeftBehind()); ++i) ::usleep(10000);
        EXPECT_TRUE(clean) << line;
        EXPECT_THAT(logText(), HasSubstr(line));
        EXPECT_EQ(BundleInfo::read(dir / "apps/Varnoli")->build, "5");
        EXPECT_EQ(terminated, 0);
        panel.dismiss();
    }
}

// The whole run in a process of its own, as the running program does it: the desktop's event loop,
// the real panel (pressed as a user presses it) and the real quit, since the helper waits for the
// process that started it to end. The installed prefix, the feed and the key come in through the
// environment.
class PressedPanel final : public InstallerUpdatePanel {
public:
    explicit PressedPanel(MainQueue& queue) : real(makeQtInstallerUpdatePanel()), queue(queue) {
        real->onInstall = [this] { if (onInstall) onInstall(); };
        real->onQuit = [this] { if (onQuit) onQuit(); };
        real->onManualDownload = [this] { if (onManualDownload) onManualDownload(); };
        real->onDismiss = [this] { if (onDismiss) onDismiss(); };
    }
    void show(const State& state) override {
        real->show(state);
        std::cerr << "panel state " << static_cast<int>(state.kind) << "\n";
        if (state.kind == Kind::updateAvailable) queue.post([] { press("primary"); });
        // While it installs, the window refuses to close, and the program quits all the same.
        if (state.kind == Kind::working)
            queue.post([] {
                for (QWidget* window : QApplication::topLevelWidgets()) window->close();
            });
    }
    void close() override { real->close(); }
    bool isOpen() const override { return real->isOpen(); }

private:
    static void press(const char* button) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* found = window->findChild<QPushButton*>(button); found && window->isVisible()) found->click();
    }
    std::unique_ptr<InstallerUpdatePanel> real;
    MainQueue& queue;
};

[[maybe_unused]] const bool installChild = registerChildRole("update-install", [] {
    auto loop = makeApplicationLoop();
    {
        PressedPanel panel(loop->mainQueue());
        UpdateChecker::Environment env;
        env.mainQueue = &loop->mainQueue();
        env.scheduleAfter = [](double, std::function<void()>) {};
        env.terminate = [&] { loop->quit(); };
        env.openURL = [](const std::string&) {};
        fs::path prefix = std::getenv("UPDATE_TEST_PREFIX");
        env.running = RunningApp{prefix, *BundleInfo::read(prefix), *Base64::decode(std::getenv("UPDATE_TEST_KEY"))};
        env.stateFile = fs::path(std::getenv("UPDATE_TEST_DIR")) / "update-state.json";
        env.temporaryDir = fs::path(std::getenv("UPDATE_TEST_DIR")) / "tmp";
        env.system = SystemVersion::make(6, 1, 0);
        auto checker = std::make_shared<UpdateChecker>(panel, env);
        setFeed(std::getenv("UPDATE_TEST_FEED"));
        checker->start();
        checker->check(true);
        loop->run();
    }
    return 0;
});

// A quit by a signal ends the loop even while the update panel installs (and refuses to close).
[[maybe_unused]] const bool signalChild = registerChildRole("update-working-signal", [] {
    auto loop = makeApplicationLoop();
    QuitSignals::catchFromNow();
    QuitSignals::endLoop(loop.get());
    {
        auto panel = makeQtInstallerUpdatePanel();
        panel->show({Kind::working, {}, false, {}});
        writeFile(std::getenv("UPDATE_TEST_READY"), "working");
        loop->run();
    }
    QuitSignals::endLoop(nullptr);
    return QuitSignals::received() == "SIGTERM" ? 0 : 5;
});

TEST_F(UpdateCheckerEndToEnd, DownloadedUpdateIsSwappedInAndTheNewCopyStarts) {
    if (!fuseAvailable()) GTEST_SKIP() << "FUSE (/dev/fuse, squashfuse, mksquashfs) is not available here";
    FeedServer server(dir.path());
    const fs::path mark = dir / "mark";
    const fs::path image = makeImage(dir.path(), "update.squashfs", key, mark);
    writeFile(server.folder / "update-manifest.json", manifestFor(server, image, "update.squashfs").dump());
    const fs::path installed = dir / "installed/Varnoli";
    ASSERT_EQ(runProgram({VARNOLI_CMAKE_COMMAND, "--install", VARNOLI_BINARY_DIR, "--prefix", installed.string()}).exitCode, 0);
    EXPECT_NE(BundleInfo::read(installed)->build, "6");

    // The child quits once it has handed over to the helper: the loop ends, though its panel shows
    // the installation, which cannot be closed.
    auto child = runProgram({"/proc/self/exe"}, {{"VARNOLI_TEST_CHILD", "update-install"},
                                                 {"UPDATE_TEST_PREFIX", installed.string()},
                                                 {"UPDATE_TEST_KEY", Base64::encode(key.publicKey)},
                                                 {"UPDATE_TEST_DIR", dir.path().string()},
                                                 {"UPDATE_TEST_FEED", server.url("update-manifest.json")},
                                                 {"CURL_CA_BUNDLE", std::getenv("CURL_CA_BUNDLE")}});
    ASSERT_EQ(child.exitCode, 0) << child.err;
    // The helper waits for the child to end, swaps the prefix and starts the new copy.
    bool started = false;
    for (int i = 0; i < 3000 && !started; ++i) {
        started = fs::exists(mark) && readFile(mark) == "6\n";
        if (!started) ::usleep(10000);
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(BundleInfo::read(installed)->build, "6");
    EXPECT_FALSE(fs::exists(InstallerUpdate::stagingFolder(installed)));
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST(UpdateQuit, SIGTERMEndsTheProgramWhileTheUpdatePanelInstalls) {
    TempDir dir;
    const fs::path ready = dir / "ready";
    pid_t child = spawnBackground({"/proc/self/exe"}, dir / "child.log",
                                  {"VARNOLI_TEST_CHILD=update-working-signal", "UPDATE_TEST_READY=" + ready.string(),
                                   "QT_QPA_PLATFORM=offscreen", "HOME=" + dir.path().string()});
    ASSERT_GT(child, 0);
    for (int i = 0; i < 3000 && !fs::exists(ready); ++i) ::usleep(10000);
    ASSERT_TRUE(fs::exists(ready)) << readFile(dir / "child.log");
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended) ::usleep(10000);
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "still running a minute after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(dir / "child.log");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
