// The Dictionary pane of the running program, driven over the accessibility bus as an assistive
// tool would: opened with the open-dictionary hotkey, its review fixes a repeated row and a kana
// twin after a backup, Ctrl+Z writes the old file back, a backup is restored, and rows pasted as
// tab-separated text are added. The files are judged by diff, cmp, jq, date and stat.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Support/FailingFolders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string original = "Ubuntu\tウブントゥ\nUbuntu\tウブントゥ\nスラック\tすらっく\nスラック\tスラック\n";
const std::string fixed = "Ubuntu\tウブントゥ\nスラック\tすらっく\n";

class DictionaryPaneOnTheBus : public test::AccessibilityBusDesktop {
protected:
    test::ProgramResult drive(const std::vector<std::string>& steps) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         std::string(VARNOLI_ENDTOEND_FIXTURES) + "/dictionary-by-accessibility.py"};
        argv.insert(argv.end(), steps.begin(), steps.end());
        return test::runProgram(argv);
    }
    static std::string tool(std::vector<std::string> argv, const std::string& input = "") {
        argv[0] = test::programPath(argv[0]).value_or(argv[0]);
        test::ProgramResult result = test::runProgram(argv, {}, input);
        return std::to_string(result.exitCode) + " " + result.out;
    }
    // The running program, with the Dictionary pane of ja opened by its hotkey ("ctrl+alt+y" in
    // the settings' notation: Super+Alt+Y on this keyboard), for a user who has been through the
    // setup assistant, whose window would otherwise stand in front of the pane.
    void openThePane(const test::VarnoliHome& home, std::unique_ptr<test::BackgroundVarnoli>& varnoli) {
        fs::create_directories(home.dir / "config/varnoli");
        test::writeFile(home.dir / "config/varnoli/jp.varnoli.app.json",
                        R"({"hotkey_open_dictionary": "ctrl+alt+y", "dictionary_target_language": "ja", "language": "en",
                            "setup_assistant_seen_revision": 1})");
        varnoli = std::make_unique<test::BackgroundVarnoli>(home, std::vector<std::string>{},
                                                            std::map<std::string, std::string>{{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
        ASSERT_TRUE(test::waitUntilLaunched(home)) << varnoli->standardError();
        ASSERT_TRUE(home.waitForLog("registered hotkey 'ctrl+alt+y'"));
        ASSERT_EQ(test::runProgram({*test::programPath("xdotool"), "key", "super+alt+y"}).exitCode, 0);
    }
    static std::vector<std::string> backups(const fs::path& folder, const std::string& prefix) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DictionaryPaneOnTheBus, TheReviewFixesWithABackupUndoesRestoresAndPastes) {
    for (const char* program : {"xclip", "jq", "diff", "cmp", "date", "stat"})
        if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    test::VarnoliHome home;
    const fs::path folder = home.home / "dictionary";
    const fs::path backupsFolder = folder / "backups";
    fs::create_directories(backupsFolder);
    test::writeFile(folder / "ja.tsv", original);
    test::writeFile(home.dir / "expected.tsv", fixed);
    test::writeFile(home.dir / "original.tsv", original);
    // Five older copies of ja and one of en: the next fix leaves five of ja and en's alone.
    for (int i = 1; i <= 5; ++i) {
        const std::string base = "ja-2025010" + std::to_string(i) + "-000000-000";
        test::writeFile(backupsFolder / (base + ".tsv"), "old\t\n");
        test::writeFile(backupsFolder / (base + ".json"), R"({"created": "2025-01-01T00:00:00Z", "kind": "review", "lines": []})");
    }
    test::writeFile(backupsFolder / "en-20250101-000000-000.tsv", "English\t\n");
    std::unique_ptr<test::BackgroundVarnoli> varnoli;
    ASSERT_NO_FATAL_FAILURE(openThePane(home, varnoli));
    const std::string xdotool = *test::programPath("xdotool");

    // The pane lists the rows and counts two notices; the sheet lists both findings.
    auto applied = drive({"cells:4", "wait-label:The review found 2 ", "press:Review", "wait-label:Fix (2)",
                          "check:Ubuntu \u2190 ウブントゥ appears 2 times=1", "check:スラック \u2190 すらっく  /  スラック \u2190 スラック=1",
                          "press:Apply 2 Fixes", "cells:2", "wait-label:Fixed 2 findings."});
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_EQ(tool({"diff", (folder / "ja.tsv").string(), (home.dir / "expected.tsv").string()}), "0 ");
    const std::vector<std::string> ja = backups(backupsFolder, "ja-");
    ASSERT_EQ(ja.size(), 10u);  // five copies and their notes
    EXPECT_EQ(ja.front(), "ja-20250102-000000-000.json");  // the oldest went
    const fs::path copy = backupsFolder / ja[8];
    ASSERT_EQ(copy.extension(), ".json");
    fs::path tsv = copy;
    tsv.replace_extension(".tsv");
    EXPECT_EQ(tool({"cmp", tsv.string(), (home.dir / "original.tsv").string()}), "0 ");
    EXPECT_EQ(tool({"jq", "-r", ".kind, (.lines | length)", copy.string()}), "0 review\n2\n");
    const std::string created = tool({"jq", "-r", ".created", copy.string()});
    EXPECT_EQ(tool({"date", "-u", "-d", created.substr(2, created.size() - 3), "+%Y%m%d-%H%M%S"}).substr(0, 17),
              "0 " + ja[8].substr(3, 15));
    EXPECT_EQ(tool({"stat", "-c", "%a", backupsFolder.string(), tsv.string(), copy.string()}), "0 700\n600\n600\n");
    EXPECT_EQ(backups(backupsFolder, "en-"), std::vector<std::string>{"en-20250101-000000-000.tsv"});
    EXPECT_TRUE(home.waitForLog("[INFO] dictionary review: fixed 2 finding(s) in ja"));

    // Ctrl+Z writes the old file back.
    ASSERT_EQ(test::runProgram({xdotool, "key", "ctrl+z"}).exitCode, 0);
    auto undone = drive({"cells:4", "wait-label:The review found 2 "});
    ASSERT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_EQ(tool({"cmp", (folder / "ja.tsv").string(), (home.dir / "original.tsv").string()}), "0 ");
    EXPECT_TRUE(home.waitForLog("[INFO] dictionary review: undone in ja"));

    // Fixed again, then the newest copy (the dictionary before this fix) is restored from the list.
    auto restored = drive({"press:Review", "press:Apply 2 Fixes", "cells:2", "press-exact:Restore\u2026",
                           "press-exact:Restore", "cells:4"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err << test::readFile(home.logFile);
    EXPECT_EQ(tool({"cmp", (folder / "ja.tsv").string(), (home.dir / "original.tsv").string()}), "0 ");
    EXPECT_TRUE(home.waitForLog("[INFO] dictionary review: restored a copy in ja"));
    const std::vector<std::string> afterRestore = backups(backupsFolder, "ja-");
    ASSERT_EQ(afterRestore.size(), 10u);
    EXPECT_EQ(tool({"jq", "-r", ".kind", (backupsFolder / afterRestore[8]).string()}), "0 restore\n");
    EXPECT_EQ(test::readFile(backupsFolder / afterRestore[9]), fixed);  // the dictionary the restore replaced

    // Four lines pasted into the table (a comment, a blank line, two rows) add the two rows.
    test::runProgram({*test::programPath("xclip"), "-selection", "clipboard"}, {}, "# a comment\n\nGo\tご\nRust\tらすと\n");
    auto pasted = drive({"click-row:0", "keys:ctrl+v", "cells:6"});
    ASSERT_EQ(pasted.exitCode, 0) << pasted.err << pasted.out;
    EXPECT_THAT(pasted.out, HasSubstr("row Go|ご\nrow Rust|らすと\n"));
    EXPECT_EQ(test::readFile(folder / "ja.tsv"), original + "Go\tご\nRust\tらすと\n");
    EXPECT_EQ(varnoli->stop(), 0) << varnoli->standardError();
}

// Rows pasted while the dictionary's folder cannot take them (a full disk where the test may mount
// one, else a folder that refuses writes) stay in the table, and the pane says they are not saved
// and why; the next write that goes through carries them, and the notice goes.
TEST_F(DictionaryPaneOnTheBus, RowsThatCannotBeWrittenStayShownAsNotSavedWithTheReason) {
    if (!test::programInstalled("xclip")) GTEST_SKIP() << "xclip is not installed";
    test::VarnoliHome home;
    const fs::path folder = home.home / "dictionary";
    test::SmallDisk disk(folder);  // where mounting is not allowed, an ordinary folder
    const std::string twoWords = "東京\tとうきょう\nabc\t\n";
    test::writeFile(folder / "ja.tsv", twoWords);
    std::unique_ptr<test::BackgroundVarnoli> varnoli;
    ASSERT_NO_FATAL_FAILURE(openThePane(home, varnoli));
    auto opened = drive({"cells:2", "no-label:Changes are not saved"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err;

    std::optional<test::ReadOnlyFolder> locked;
    if (disk.mounted) disk.fill();
    else ASSERT_TRUE(locked.emplace(folder).refusesWrites);
    const std::string reason = std::strerror(disk.mounted ? ENOSPC : locked->mounted ? EROFS : EACCES);
    test::runProgram({*test::programPath("xclip"), "-selection", "clipboard"}, {}, "Go\tご\nRust\tらすと\n");
    auto refused = drive({"click-row:0", "keys:ctrl+v", "cells:4", "wait-label:4 words", "wait-label:Changes are not saved",
                          "wait-label:" + reason});
    ASSERT_EQ(refused.exitCode, 0) << refused.err << test::readFile(home.logFile);
    EXPECT_EQ(test::readFile(folder / "ja.tsv"), twoWords);
    EXPECT_TRUE(home.waitForLog("[ERROR] cannot write ja.tsv: "));

    if (disk.mounted) disk.free();
    else locked.reset();
    test::runProgram({*test::programPath("xclip"), "-selection", "clipboard"}, {}, "Zig\tじぐ\n");
    auto saved = drive({"click-row:0", "keys:ctrl+v", "cells:5", "no-label:Changes are not saved"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(test::readFile(folder / "ja.tsv"), twoWords + "Go\tご\nRust\tらすと\nZig\tじぐ\n");
    EXPECT_EQ(varnoli->stop(), 0) << varnoli->standardError();
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
