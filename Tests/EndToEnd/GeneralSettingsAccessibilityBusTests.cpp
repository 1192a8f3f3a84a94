// The general pane of the running program, driven over the accessibility bus as an assistive tool
// would: with no speech model the warning names it and its button opens the setup assistant, and
// three voices chosen in a moment from espeak-ng's list (read-back on) are stored once, the last of
// them.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/VarnoliProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/inotify.h>
#include <unistd.h>

#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;

// Counts the times a file in a folder is put in place (every settings save renames a new file over
// it), from now on.
class FileWrites {
public:
    FileWrites(const fs::path& folder, std::string name) : name_(std::move(name)), fd_(inotify_init1(IN_NONBLOCK)) {
        inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~FileWrites() { ::close(fd_); }
    int count() {
        alignas(inotify_event) char buffer[8192];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->len && name_ == event->name) ++count_;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    std::string name_;
    int fd_;
    int count_ = 0;
};

// espeak-ng's voices as the picker titles them ("English (America) — en-us") and their files.
std::map<std::string, std::string> espeakVoiceFiles() {
    std::map<std::string, std::string> files;
    std::istringstream lines(test::runProgram({"/usr/bin/espeak-ng", "--voices"}).out);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream columns(line);
        std::string priority, language, ageGender, name, file;
        if (!(columns >> priority >> language >> ageGender >> name >> file)) continue;
        std::replace(name.begin(), name.end(), '_', ' ');
        files[name + " — " + language] = file;
    }
    return files;
}

// The names of the shown table cells, in the order the bus lists them.
std::vector<std::string> tableCells(const std::string& names) {
    std::vector<std::string> cells;
    std::istringstream lines(names);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("table cell: ")) cells.push_back(line.substr(12));
    return cells;
}

class GeneralSettingsOnTheBus : public test::AccessibilityBusDesktop {
protected:
    void SetUp() override {
        test::AccessibilityBusDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!test::programInstalled("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
        fs::create_directories(home.dir / "config" / "varnoli");
        test::writeFile(settingsFile(), json{{"settings_window_mode", "advanced"},
                                             {"spoken_language", "en"},
                                             {"readback", true},
                                             {"recognition_backend", "whisper"}}
                                            .dump());
    }
    fs::path settingsFile() const { return home.dir / "config" / "varnoli" / "jp.varnoli.app.json"; }
    json settings() const { return json::parse(test::readFile(settingsFile())); }
    std::string log() const { return test::readFile(home.logFile); }
    test::ProgramResult drive(const std::vector<std::string>& steps) { return test::driveSettingsWindow(steps); }

    test::VarnoliHome home;
};

TEST_F(GeneralSettingsOnTheBus, TheMissingModelIsNamedAndThreeQuickVoiceChoicesAreStoredOnce) {
    test::BackgroundVarnoli varnoli(home, {}, {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"TEBRIN_DEBUG", "1"}});
    ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli.standardError();
    ASSERT_EQ(home.run({"settings"}).exitCode, 0);

    // No model in the test's home: the warning says so above the window's own rows.
    auto warned = drive({"select:General", "wait-label:The speech model is not installed",
                         "wait-cell:Voice of the language", "names"});
    ASSERT_EQ(warned.exitCode, 0) << warned.err << log();
    const std::vector<std::string> cells = tableCells(warned.out);
    const std::map<std::string, std::string> files = espeakVoiceFiles();
    std::vector<std::string> voices;
    for (const std::string& cell : cells)
        if (files.count(cell)) voices.push_back(cell);
    ASSERT_GE(voices.size(), 3u) << warned.out;

    // Three voices chosen one after the other within a moment.
    FileWrites writes(settingsFile().parent_path(), settingsFile().filename());
    auto chosen = drive({"choose-cells:" + voices[0] + "|" + voices[1] + "|" + voices[2]});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err << log();
    const std::string last = files.at(voices[2]);
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return settings().value("readback_voice", "") == last; }))
        << settings().dump() << log();
    EXPECT_EQ(writes.count(), 1) << log();
    // A later choice, the language's own voice, shows that no other voice write was on its way.
    std::string automatic;
    for (const std::string& cell : cells)
        if (cell.starts_with("Voice of the language")) automatic = cell;
    auto back = drive({"choose-cells:" + automatic});
    ASSERT_EQ(back.exitCode, 0) << back.err << log();
    ASSERT_TRUE(test::VarnoliHome::waitFor([&] { return writes.count() >= 2; })) << log();
    EXPECT_EQ(settings().value("readback_voice", ""), "");
    EXPECT_EQ(writes.count(), 2) << log();

    // The pane's row, there with the warning as without it, opens the setup assistant.
    auto opened = drive({"press-shown:Open the Setup Assistant"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err << log();
    EXPECT_TRUE(home.waitForLog("setup assistant opened")) << log();
    EXPECT_EQ(varnoli.stop(), 0) << varnoli.standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
