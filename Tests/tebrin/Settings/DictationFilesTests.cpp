/*
 * Runs the prompt seeding, the text writing and the search for whisper-cli against real files,
 * then compares the disk, the returned values and the log. Each test builds a DictationTestHome,
 * directly or inside WhisperFolders, before it calls DictationFiles, because the folders are found
 * through the environment variables that the home sets. Where a test compares the whole log, an
 * unexpected extra line fails it just as a missing one does.
 */
#include "tebrin/Settings/DictationFiles.h"
#include "tebrin/Foundations/Paths.h"

#include "DictationTestHome.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DefaultResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The tests look only at whether the file can be executed, so a shebang line is content enough.
// chmod is not subject to the umask, so the mode is exactly the one given: 0644 makes a file that
// exists but cannot be run.
void makeProgram(const fs::path& path, unsigned mode = 0755) {
    fs::create_directories(path.parent_path());
    test::writeFile(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
}

// A directory iterator gives its entries in no fixed order, so they are sorted to compare with a
// literal list. Hidden files are listed too, which is how a left-over temporary file would show
// up.
std::vector<std::string> entriesOf(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DictationFiles, SeedingAnEmptyFolderWritesBothPromptsForTheDesktopsLanguage) {
    test::DictationTestHome home;
    // Declared after the home, which sets LANGUAGE to "en", so that this value is the one in
    // force.
    test::ScopedEnv japanese("LANGUAGE", "ja");

    EXPECT_EQ(DictationFiles::seedDefaultsIfNeeded(), (Names{"prompt.txt", "translate-prompt.txt"}));

    EXPECT_EQ(test::readFile(home.config() / "prompt.txt"), DefaultResources::promptTexts().at("ja"));
    EXPECT_EQ(test::readFile(home.config() / "translate-prompt.txt"), DefaultResources::translatePromptTemplate());
    EXPECT_EQ(entriesOf(home.config()), (Names{"prompt.txt", "translate-prompt.txt"}));  // no temporary left
    EXPECT_EQ(home.logLines(), Names{"[INFO] seeded default config files: prompt.txt, translate-prompt.txt"});

    // Both present: nothing written, nothing logged.
    EXPECT_EQ(DictationFiles::seedDefaultsIfNeeded(), Names{});
    // logLines() reads the log from its beginning each time, so one line here means that the
    // second seeding added none.
    EXPECT_EQ(home.logLines().size(), 1u);
}

// The prompts live in the data folder unless a folder of their own is set: seeded owner-only, they
// leave the start's permission sweep nothing to tighten (and nothing to report on every command).
TEST(DictationFiles, SeededPromptsAreOwnerOnlySoTheSweepFindsNothing) {
    test::DictationTestHome home;
    // Takes away the configuration folder that the home sets, so the prompts go to TEBRIN_HOME,
    // which is the "data" folder here.
    test::ScopedEnv dataFolder("VARNOLI_CONFIG_DIR", std::nullopt);
    PrivateFiles::createDirectory(home.dir / "data");
    ::umask(022);

    EXPECT_EQ(DictationFiles::seedDefaultsIfNeeded(), (Names{"prompt.txt", "translate-prompt.txt"}));

    // Under umask 022 a file created with the usual 0666 would end as 0644, so 0600 has to come
    // from the seeding itself.
    EXPECT_EQ(test::modeOf(home.dir / "data" / "prompt.txt"), 0600u);
    EXPECT_EQ(test::modeOf(home.dir / "data" / "translate-prompt.txt"), 0600u);
    EXPECT_EQ(PrivateFiles::tighten(home.dir / "data").report(), std::nullopt);
}

TEST(DictationFiles, SeedingTakesTheStoredSpokenLanguageAsItStands) {
    test::DictationTestHome home;
    fs::create_directories(home.dir / "settings/varnoli");
    // The home leaves TEBRIN_DEFAULTS_SUITE unset, so the settings are read from the file with
    // this default name, below XDG_CONFIG_HOME.
    test::writeFile(home.dir / "settings/varnoli/jp.varnoli.app.json", R"({"spoken_language": "pt_BR"})");

    DictationFiles::seedDefaultsIfNeeded();

    // The stored "pt_BR" comes before the desktop's "en" and ends at the generic prompt.
    EXPECT_EQ(test::readFile(home.config() / "prompt.txt"), DefaultResources::promptGeneric());
}

TEST(DictationFiles, SeedingNeverReplacesWhatIsThere) {
    test::DictationTestHome home;
    fs::create_directories(home.config());
    test::writeFile(home.config() / "prompt.txt", "");
    // An empty file and a link that leads nowhere both count as present. fs::exists follows links
    // and would call this one absent, so a check that relied on it would seed over the user's
    // link.
    fs::create_symlink(home.dir / "nowhere", home.config() / "translate-prompt.txt");

    EXPECT_EQ(DictationFiles::seedDefaultsIfNeeded(), Names{});
    EXPECT_EQ(test::readFile(home.config() / "prompt.txt"), "");
    EXPECT_TRUE(fs::is_symlink(home.config() / "translate-prompt.txt"));

    // The two files are judged separately: once the link is gone its prompt is seeded alone, and
    // the empty prompt.txt stays empty.
    fs::remove(home.config() / "translate-prompt.txt");
    EXPECT_EQ(DictationFiles::seedDefaultsIfNeeded(), Names{"translate-prompt.txt"});
    EXPECT_EQ(test::readFile(home.config() / "prompt.txt"), "");
    EXPECT_EQ(home.logLines(), Names{"[INFO] seeded default config files: translate-prompt.txt"});
}

TEST(DictationFiles, AFileWhereTheFolderShouldBeSeedsNothing) {
    test::DictationTestHome home;
    test::writeFile(home.config(), "not a folder");

    EXPECT_EQ(DictationFiles::seedDefaultsIfNeeded(), Names{});

    auto lines = home.logLines();
    ASSERT_EQ(lines.size(), 1u);
    // Only the start is compared, since the reason after the colon is not this test's concern; it
    // is printed if the check fails.
    EXPECT_TRUE(lines[0].starts_with("[ERROR] cannot create config dir " + home.config().string() + ": "))
        << lines[0];
}

// The settings read seeds once per process: callers racing to be first all wait for the one seeding,
// and a file deleted later is not brought back by another settings read, only by an explicit seeding.
TEST(DictationFiles, PrepareSeedsOncePerProcess) {
    // The once-per-process state is not reset here, so the test needs a process in which nothing
    // has called prepareIfNeeded() before.
    test::DictationTestHome home;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            DictationFiles::prepareIfNeeded();
            // Checked inside the thread, straight after its own call: a caller that returned while
            // another was still seeding would fail here, but would go unnoticed after the joins.
            EXPECT_TRUE(fs::exists(home.config() / "prompt.txt"));
            EXPECT_TRUE(fs::exists(home.config() / "translate-prompt.txt"));
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(test::readFile(home.config() / "prompt.txt"), DefaultResources::promptTexts().at("en"));

    fs::remove(home.config() / "prompt.txt");
    DictationFiles::prepareIfNeeded();
    EXPECT_FALSE(fs::exists(home.config() / "prompt.txt"));
    EXPECT_EQ(DictationFiles::seedDefaultsIfNeeded(), Names{"prompt.txt"});
    // Four racing calls leave one line and the explicit seeding adds the second; the
    // prepareIfNeeded() call after the removal adds none.
    EXPECT_EQ(home.logLines(), (Names{"[INFO] seeded default config files: prompt.txt, translate-prompt.txt",
                                      "[INFO] seeded default config files: prompt.txt"}));
}

TEST(DictationFiles, WriteTextReplacesTheFileOwnerOnlyAndLogsItsSizeWhenDebugging) {
    test::DictationTestHome home;
    test::ScopedEnv debug("TEBRIN_DEBUG", "1");
    fs::path file = home.config() / "prompt.txt";
    ::umask(022);

    // The home only names its config folder, so this first write also needs the folder to be made.
    // The second write covers replacing a file that exists.
    EXPECT_EQ(DictationFiles::writeText("first", file), std::nullopt);
    EXPECT_EQ(DictationFiles::writeText("整形して", file), std::nullopt);

    EXPECT_EQ(test::readFile(file), "整形して");
    EXPECT_EQ(test::modeOf(file), 0600u);
    EXPECT_EQ(entriesOf(home.config()), Names{"prompt.txt"});
    // The size is in bytes, not characters: the text has four characters of three UTF-8 bytes
    // each, 4 × 3 = 12.
    EXPECT_EQ(home.logLines().back(), "[DEBUG] wrote 12 bytes to " + file.string());
}

TEST(DictationFiles, WriteTextIntoAMissingSubfolderFailsAndSaysWhy) {
    test::DictationTestHome home;
    fs::path file = home.config() / "missing/prompt.txt";

    auto failure = DictationFiles::writeText("text", file);

    // The configuration folder is made even though the write fails, but a folder below it is not,
    // and that is the reason both returned and logged.
    EXPECT_TRUE(fs::is_directory(home.config()));
    EXPECT_FALSE(fs::exists(home.config() / "missing"));
    EXPECT_EQ(failure, "No such file or directory");
    EXPECT_EQ(home.logLines(), Names{"[ERROR] cannot write prompt.txt: No such file or directory"});
}

// Holds paths only: none of these programs exists until a test calls makeProgram. The order of the
// members matters, because the paths are built from home.dir and candidates from first and second.
struct WhisperFolders {
    test::DictationTestHome home;
    fs::path first = home.dir / "first/whisper-cli";
    fs::path second = home.dir / "second/whisper-cli";
    fs::path mine = home.dir / "bin/my-whisper";
    std::vector<std::string> candidates{first.string(), second.string()};
};

TEST(DictationFiles, WhisperCLIIsTheSettingWhenThatIsAnExecutableFile) {
    WhisperFolders folders;
    makeProgram(folders.mine);
    makeProgram(folders.second);

    EXPECT_EQ(DictationFiles::resolveWhisperCLI(folders.mine.string(), folders.candidates), folders.mine.string());
    // Blanks and line breaks around the setting are dropped and "~" becomes HOME, which is the
    // temporary folder, so this names the same file as above. The usable second candidate is
    // passed over because the setting comes first.
    EXPECT_EQ(DictationFiles::resolveWhisperCLI(" ~/bin/my-whisper\n", folders.candidates), folders.mine.string());
    EXPECT_EQ(folders.home.logLines(), Names{});
}

TEST(DictationFiles, AnUnusableSettingIsWarnedAboutOnEveryCallAndDetectionFollows) {
    WhisperFolders folders;
    makeProgram(folders.second);
    makeProgram(folders.mine, 0644);  // not executable
    fs::create_directories(folders.home.dir / "bin/a-folder");

    // Each pair is the setting as stored and the path as the warning shows it, with "~" expanded.
    // The last row repeats the first on purpose: a warning given once per value would leave three
    // lines instead of four.
    const std::pair<std::string, std::string> cases[] = {
        {"AUTO", "AUTO"},  // only "auto" itself means automatic
        {folders.mine.string(), folders.mine.string()},
        {"~/bin/a-folder", (folders.home.dir / "bin/a-folder").string()},
        {"AUTO", "AUTO"},
    };
    for (const auto& [setting, expanded] : cases)
        EXPECT_EQ(DictationFiles::resolveWhisperCLI(setting, folders.candidates), folders.second.string());

    Names expected;
    for (const auto& [setting, expanded] : cases)
        expected.push_back("[WARN] whisper_cli is set to " + expanded +
                           ", which is not an executable file — falling back to auto-detection");
    EXPECT_EQ(folders.home.logLines(), expected);
}

TEST(DictationFiles, DetectionTakesTheFirstExecutableCandidateAndOtherwiseTheBundledCopy) {
    WhisperFolders folders;
    // Run from the build tree, the bundled copy is the whisper-cli built beside the program.
    ASSERT_TRUE(Paths::bundledWhisperCLI());
    // No candidate exists on disk yet, so detection reaches the bundled copy. An empty or blank
    // setting means the same as "auto" and brings no warning.
    for (const char* setting : {"", "auto", "  \t"})
        EXPECT_EQ(DictationFiles::resolveWhisperCLI(setting, folders.candidates), Paths::bundledWhisperCLI()) << setting;

    // The first candidate exists but is not executable, so the second is taken; once chmod makes
    // it executable, the first wins by its place in the list.
    makeProgram(folders.first, 0644);
    makeProgram(folders.second);
    EXPECT_EQ(DictationFiles::resolveWhisperCLI("auto", folders.candidates), folders.second.string());
    ::chmod(folders.first.c_str(), 0755);
    EXPECT_EQ(DictationFiles::resolveWhisperCLI("", folders.candidates), folders.first.string());
    EXPECT_EQ(folders.home.logLines(), Names{});
}

TEST(DictationFiles, ASettingsRecordIsSearchedByItsWhisperSetting) {
    test::DictationTestHome home;
    fs::path mine = home.dir / "tools/whisper-cli";
    makeProgram(mine);
    Config config;
    EXPECT_EQ(config.whisperCLI, "auto");
    config.whisperCLI = "~/tools/whisper-cli";
    EXPECT_EQ(DictationFiles::resolveWhisperCLI(config), mine.string());

    config.whisperCLI = "~/tools/missing";
    // The result is not checked, because detection now looks at the machine's own folders and its
    // answer depends on what is installed there. Only the warning is predictable.
    DictationFiles::resolveWhisperCLI(config);
    EXPECT_EQ(home.logLines(), Names{"[WARN] whisper_cli is set to " + (home.dir / "tools/missing").string() +
                                     ", which is not an executable file — falling back to auto-detection"});
}

TEST(DictationFiles, SystemCandidatesAreTheUsualFoldersThenTheUsersOwn) {
    test::DictationTestHome home;
    // The order is the order of preference: with copies in both /usr/local/bin and /usr/bin, the
    // first of these is used. The last entry follows HOME.
    EXPECT_EQ(DictationFiles::systemWhisperCLICandidates(),
              (Names{"/opt/homebrew/bin/whisper-cli", "/usr/local/bin/whisper-cli", "/usr/bin/whisper-cli",
                     (home.dir / ".local/bin/whisper-cli").string()}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
