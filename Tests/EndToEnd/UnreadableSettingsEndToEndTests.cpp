// The real program with a settings file it cannot read in the place of its own: a pipe, a link to
// /dev/zero, a sparse file of 10 GB, invalid UTF-8, JSON nested too deep, a file of mode 0000 (for a
// user who is not root) and a folder. Each is named in the log with its reason, the program starts
// and serves on its defaults, and the file stays as it was. On a desktop (Xvfb, a tray) the status
// menu's pause row says why recording is paused, a copy made with xclip is not recorded, and once
// the user repairs the file the next copy is.
#include "EndToEnd/HostileFilesProgram.h"
#include "EndToEnd/ScreenText.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Platform/QtTestSupport.h"
#include "Support/HostileFiles.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

fs::path settingsFile(const VarnoliHome& varnoli) { return varnoli.dir / "config" / "varnoli" / "jp.varnoli.app.json"; }

// The data folder and the settings folder as a first start finds them.
void prepareFolders(const VarnoliHome& varnoli) {
    fs::create_directories(varnoli.home);
    fs::permissions(varnoli.home, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(settingsFile(varnoli).parent_path());
}

// The log line that names the file and says why it cannot be read.
std::string unreadableLine(const VarnoliHome& varnoli, const std::string& reason) {
    return "[ERROR] settings: " + settingsFile(varnoli).string() + " " + reason +
           "; the default settings are in force, clipboard recording is paused and the file is not written over";
}

TEST(UnreadableSettings, EachIsNamedInTheLogWithItsReasonAndNeverWrittenOver) {
    const std::vector<test::HostileFile> cases = test::hostileJsonFiles("{\"ignoredApps\": [\"org.keepassxc.KeePassXC\"]}");
    for (const test::HostileFile& c : cases) {
        SCOPED_TRACE(c.name);
        VarnoliHome varnoli;
        prepareFolders(varnoli);
        ASSERT_NO_FATAL_FAILURE(c.make(settingsFile(varnoli)));
        const std::string before = entryFingerprint(settingsFile(varnoli));
        // Root reads a file of any mode: the program meets that one as a user does.
        HostileFilesStart start;
        if (c.name == "mode 0000") start = startAsUserWhoIsNotRoot(varnoli);

        BackgroundVarnoli instance(varnoli, start.words, start.environment, start.program);
        ASSERT_TRUE(waitUntilLaunched(varnoli)) << instance.standardError() << readFile(varnoli.logFile);
        EXPECT_TRUE(varnoli.waitForLog(unreadableLine(varnoli, c.reason))) << readFile(varnoli.logFile);
        EXPECT_EQ(instance.stop(), 0) << instance.standardError();
        EXPECT_EQ(entryFingerprint(settingsFile(varnoli)), before);
    }
}

// On the desktop: the pause row of the status menu says that recording is paused for the settings
// file, a copy is not recorded meanwhile, and after the user repairs the file (read again as the
// menu opens) the next copy is.
class UnreadableSettingsOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"xclip", "xdotool", "trayer"})
            if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        xvfb_ = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb_->running()) << xvfb_->error();
        tray_ = std::make_unique<BackgroundProgram>(std::vector<std::string>{
            *programPath("trayer"), "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
        // The instance looks for a tray once, when it starts: the tray must be up by then.
        ASSERT_TRUE(VarnoliHome::waitFor([] { return !xdotool({"search", "--onlyvisible", "--class", "trayer"}).out.empty(); }));
    }

    static ProgramResult xdotool(std::vector<std::string> words) {
        words.insert(words.begin(), programPath("xdotool").value_or("xdotool"));
        return runProgram(words);
    }
    std::optional<ShownWindow> ownWindow(const std::function<bool(const ShownWindow&)>& matches) const {
        for (const ShownWindow& g : visibleWindowsOfClass(xvfb_->display(), "varnoli"))
            if (matches(g)) return g;
        return std::nullopt;
    }
    // The words of the status menu, opened from the tray icon and closed again.
    std::string readStatusMenu(QGuiApplication& app) {
        auto isIcon = [](const ShownWindow& g) { return g.width > 0 && g.width <= 64 && g.height <= 64; };
        auto isMenu = [](const ShownWindow& g) { return g.height > 100; };
        std::optional<ShownWindow> icon, menu;
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return bool(icon = ownWindow(isIcon)); }));
        if (!icon) return "";
        xdotool({"mousemove", std::to_string(icon->x + icon->width / 2), std::to_string(icon->y + icon->height / 2), "click", "1"});
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return bool(menu = ownWindow(isMenu)); }));
        if (!menu) return "";
        std::string read;
        // Read until the menu is drawn: its last row is always there.
        EXPECT_TRUE(VarnoliHome::waitFor([&] {
            read = screenText(app, *menu, {});
            return read.find("Completely") != std::string::npos;
        })) << read;
        xdotool({"key", "Escape"});
        EXPECT_TRUE(VarnoliHome::waitFor([&] { return !ownWindow(isMenu); }));
        return read;
    }
    // xclip owns the clipboard with the text until the next copy or the test's end.
    void copy(const std::string& text) {
        clients_.push_back(std::make_unique<BackgroundProgram>(
            std::vector<std::string>{*programPath("xclip"), "-quiet", "-selection", "clipboard"}, text));
        ASSERT_TRUE(clients_.back()->started());
    }
    std::string history() const {
        return fs::exists(varnoli_.home / "history.jsonl") ? readFile(varnoli_.home / "history.jsonl") : "";
    }

    std::unique_ptr<Xvfb> xvfb_;
    std::unique_ptr<BackgroundProgram> tray_;
    std::vector<std::unique_ptr<BackgroundProgram>> clients_;
    VarnoliHome varnoli_;
};

TEST_F(UnreadableSettingsOnTheDesktop, RecordingIsPausedWithTheReasonInTheMenuUntilTheFileIsRepaired) {
    prepareFolders(varnoli_);
    const std::string broken = "{\"setup_assistant_seen_revision\": 1, \"ignoredApps\": [\"\xff\"]}";
    writeFile(settingsFile(varnoli_), broken);
    BackgroundVarnoli instance(varnoli_, {}, {{"TEBRIN_DEBUG", "1"}});
    ASSERT_TRUE(waitUntilLaunched(varnoli_)) << instance.standardError();
    ASSERT_TRUE(varnoli_.waitForLog(unreadableLine(varnoli_, "is not valid JSON"))) << readFile(varnoli_.logFile);
    auto app = makeGuiApplication("xcb");

    copy("copied while the settings cannot be read");
    ASSERT_TRUE(varnoli_.waitForLog("pasteboard: recording is paused, the copy is not recorded")) << readFile(varnoli_.logFile);
    EXPECT_EQ(history().find("copied while the settings cannot be read"), std::string::npos);
    const std::string paused = readStatusMenu(*app);
    EXPECT_NE(paused.find("Recording Paused: Settings File Unreadable"), std::string::npos) << paused;
    EXPECT_EQ(readFile(settingsFile(varnoli_)), broken);

    writeFile(settingsFile(varnoli_), "{\"setup_assistant_seen_revision\": 1}");
    const std::string repaired = readStatusMenu(*app);
    EXPECT_TRUE(varnoli_.waitForLog("[INFO] settings: " + settingsFile(varnoli_).string() + " can be read again"));
    EXPECT_NE(repaired.find("Pause Clipboard Recording"), std::string::npos) << repaired;
    EXPECT_EQ(repaired.find("Unreadable"), std::string::npos) << repaired;
    copy("copied after the repair");
    EXPECT_TRUE(VarnoliHome::waitFor([&] { return history().find("copied after the repair") != std::string::npos; }))
        << readFile(varnoli_.logFile);
    EXPECT_EQ(history().find("copied while the settings cannot be read"), std::string::npos);
    EXPECT_EQ(instance.stop(), 0) << instance.standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
