/*
 * Runs the logger, the text quoting, the shared log and the debug switch against real files in
 * temporary folders. Most tests build a Logger from a folder, a debug flag, an optional clock and
 * a descriptor for the echo (-1 where the echo plays no part), log a few lines, and flush before
 * reading the file back. A pipe stands in for standard error, and a fake clock fixes the stamps
 * that are compared in full. The shared log and the debug switch take their settings from the
 * environment, so those tests set the variables before the first call that reads them.
 */
#include "tebrin/Foundations/Logger.h"

#include "Platform/fake/FakeClock.h"
#include "Support/TestSupport.h"
#include "tebrin/Foundations/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Lists one level by name, without following links, so a symbolic link counts under its own name.
// The set makes comparisons independent of the order in which the directory is read.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Reads what a logger echoed into a pipe.
struct Echo {
    // fds[0] is the end that drain reads; fds[1] goes to the logger. Both stay open as long as
    // this object, so it must be declared before the logger that writes to it.
    int fds[2];
    // Non-blocking matters because this object holds the write end open itself: a blocking read on
    // the emptied pipe would wait for ever instead of ending the loop in drain.
    Echo() { EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0); }
    ~Echo() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // Empties the pipe, so a second call returns just what came in since the first. A test that
    // checks the echo more than once must keep the result.
    std::string drain() {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
        return text;
    }
};

TEST(Logger, WritesTheLineToTheFileAndEchoesIt) {
    test::ScopedEnv tz("TZ", "UTC");
    // Makes the C library take up the TZ set above; localtime_r is not required to reread it by
    // itself.
    tzset();
    TempDir dir;
    FakeClock clock;
    tm when{};
    // tm counts years from 1900 and months from 0, so these fields are 2026 and January. timegm
    // reads them as UTC, which matches the TZ above.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 5;
    // The fraction has to come out as the milliseconds of the stamp: .678 after 03:04:05.
    clock.wall = double(timegm(&when)) + 0.678;
    Echo echo;
    {
        Logger logger({dir.path(), false, &clock, echo.fds[1]});
        logger.log(LogLevel::warn, "history: x");
        // The logger was built with its debug flag off, yet this line is expected in the file and
        // in the echo: the flag does not filter by level. The text also shows that UTF-8 passes
        // through unchanged.
        logger.log(LogLevel::debug, "écrit 「テキスト」");
        logger.flush();
    }
    const std::string expected =
        "2026-01-02 03:04:05.678 [WARN] history: x\n2026-01-02 03:04:05.678 [DEBUG] écrit 「テキスト」\n";
    EXPECT_EQ(readFile(dir / "Varnoli.log"), expected);
    EXPECT_EQ(echo.drain(), expected);
    // Readable and writable by the owner alone.
    EXPECT_EQ(test::modeOf(dir / "Varnoli.log"), 0600u);
}

TEST(Logger, AFileOnlyLineIsWrittenInOrderButNotEchoed) {
    TempDir dir;
    Echo echo;
    {
        Logger logger({dir.path(), false, nullptr, echo.fds[1]});
        logger.log(LogLevel::info, "one");
        logger.logToFileOnly(LogLevel::info, "config: private");
        logger.log(LogLevel::info, "three");
        logger.flush();
    }
    const std::string file = readFile(dir / "Varnoli.log");
    EXPECT_LT(file.find("[INFO] one\n"), file.find("[INFO] config: private\n"));
    EXPECT_LT(file.find("[INFO] config: private\n"), file.find("[INFO] three\n"));
    // This check carries the two above. find gives npos, the largest size_t, for a missing text,
    // so "less than" would also hold if just the later line were missing. With the third line
    // known to be there, the second must have a smaller position, and so must the first.
    EXPECT_NE(file.find("[INFO] three\n"), std::string::npos);
    const std::string echoed = echo.drain();
    EXPECT_NE(echoed.find("[INFO] one\n"), std::string::npos);
    EXPECT_NE(echoed.find("[INFO] three\n"), std::string::npos);
    EXPECT_EQ(echoed.find("config:"), std::string::npos);
}

// The Thai Buddhist calendar would give 2513 for 1970, and Thai has digits of its own; the stamp
// must show neither. Half a second after the epoch in UTC gives exactly 00:00:00.500.
TEST(Logger, TheTimeStampStaysGregorianWithASCIIDigitsInAnyLocale) {
    test::ScopedEnv tz("TZ", "UTC");
    test::ScopedEnv lang("LC_ALL", "th_TH.UTF-8");
    tzset();
    TempDir dir;
    FakeClock clock;
    clock.wall = 0.5;
    Logger logger({dir.path(), false, &clock, -1});
    logger.log(LogLevel::info, "x");
    logger.flush();
    EXPECT_EQ(readFile(dir / "Varnoli.log"), "1970-01-01 00:00:00.500 [INFO] x\n");
}

TEST(Logger, AdoptsALogLeftUnderAnEarlierName) {
    struct Case {
        std::set<std::string> before;
        std::set<std::string> after;
        // nullopt where nothing was adopted.
        std::optional<std::string> note;
    };
    // An existing Varnoli.log stops the adoption and leaves Tebrin.log alone. With both earlier
    // names present, varnoli.log is taken and Tebrin.log stays. An empty folder gets its
    // Varnoli.log from the constructor, before any line is logged.
    const Case cases[] = {
        {{"Tebrin.log", "Tebrin.log.old"},
         {"Varnoli.log", "Varnoli.log.old"},
         "adopted the log this app wrote under its previous name: Tebrin.log -> Varnoli.log "
         "(and Tebrin.log.old -> Varnoli.log.old)"},
        {{"varnoli.log"}, {"Varnoli.log"},
         "adopted the log this app wrote under its previous name: varnoli.log -> Varnoli.log"},
        {{"Tebrin.log", "Varnoli.log"}, {"Tebrin.log", "Varnoli.log"}, std::nullopt},
        {{"varnoli.log", "Tebrin.log"}, {"Varnoli.log", "Tebrin.log"},
         "adopted the log this app wrote under its previous name: varnoli.log -> Varnoli.log"},
        {{}, {"Varnoli.log"}, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Each file holds its own name, so its content still tells where it came from after a
        // rename.
        for (const auto& name : c.before) writeFile(dir / name, name);
        Logger logger({dir.path(), false, nullptr, -1});
        EXPECT_EQ(logger.adoptedLegacyLog(), c.note);
        EXPECT_EQ(namesIn(dir.path()), c.after);
        // True just for the first case, where Tebrin.log is the one candidate. Its content under
        // the new name proves that the file was moved, not replaced by an empty one.
        if (c.before.count("Tebrin.log") && !c.before.count("Varnoli.log") && !c.before.count("varnoli.log")) {
            EXPECT_EQ(readFile(dir / "Varnoli.log"), "Tebrin.log");
        }
    }
}

TEST(Logger, RotatesALargeLogAtStartUnlessDebugRaisesTheLimit) {
    // 6,291,456 bytes, above the normal limit of 5 MB (5,242,880 bytes).
    const std::string sixMiB(6 * 1024 * 1024, 'x');
    {
        TempDir dir;
        writeFile(dir / "Varnoli.log", sixMiB);
        writeFile(dir / "Varnoli.log.old", "older");
        Logger logger({dir.path(), false, nullptr, -1});
        logger.flush();
        // The size shows that the five bytes of the earlier "older" file were replaced, not added
        // to.
        EXPECT_EQ(fs::file_size(dir / "Varnoli.log.old"), sixMiB.size());
        // Zero bytes: a rotation at start writes no rotation line, unlike one while running.
        EXPECT_EQ(fs::file_size(dir / "Varnoli.log"), 0u);
    }
    {
        TempDir dir;
        writeFile(dir / "Varnoli.log", sixMiB);
        // The same size with the debug flag on: the file is kept whole and no .old file appears.
        Logger logger({dir.path(), true, nullptr, -1});
        logger.flush();
        EXPECT_EQ(fs::file_size(dir / "Varnoli.log"), sixMiB.size());
        EXPECT_FALSE(fs::exists(dir / "Varnoli.log.old"));
    }
}

TEST(Logger, RotatesWhileRunningAndStartsTheNewFileWithTheRotationLine) {
    test::ScopedEnv tz("TZ", "UTC");
    tzset();
    TempDir dir;
    FakeClock clock;
    clock.wall = 0.0;
    // Starts at 5,241,880 bytes, so the first message of 1,055 takes the file to 5,242,935, which
    // is 55 over the limit. The filler has no line break, so it joins the first message and adds
    // nothing to the line count below.
    writeFile(dir / "Varnoli.log", std::string(5 * 1024 * 1024 - 1000, 'x'));
    Logger logger({dir.path(), false, &clock, -1});
    const std::string message(1023, 'm');  // 1,055 bytes a line with the stamp and level
    for (int i = 0; i < 260; ++i) logger.log(LogLevel::info, message);
    logger.flush();
    // The old file is larger than the limit, so rotation comes after the limit is passed, not
    // before. The test leaves open which of the 260 lines sets it off.
    EXPECT_GT(fs::file_size(dir / "Varnoli.log.old"), 5u * 1024 * 1024);
    const std::string rotationLine =
        "1970-01-01 00:00:00.000 [INFO] log rotated at 5 MB — previous log is Varnoli.log.old\n";
    std::string fresh = readFile(dir / "Varnoli.log");
    EXPECT_EQ(fresh.substr(0, rotationLine.size()), rotationLine);
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    EXPECT_EQ(lines(readFile(dir / "Varnoli.log.old")) + lines(fresh), 260 + 1)
        << "every line is kept, in one file or the other, with the rotation line";
}

TEST(Logger, WithoutAWritableFileLinesStillReachStandardError) {
    TempDir dir;
    // Opening a directory for writing fails, whatever its permissions, so this also works for a
    // test run as root.
    fs::create_directory(dir / "Varnoli.log");  // a folder where the file should be
    Echo echo;
    Logger logger({dir.path(), false, nullptr, echo.fds[1]});
    logger.log(LogLevel::error, "still here");
    logger.flush();
    // Compares the end alone, since the time stamp, taken without a fake clock, comes first and
    // other lines may precede it.
    EXPECT_TRUE(echo.drain().ends_with("[ERROR] still here\n"));
}

// A link planted where the log should be is never written through, nor rotated on its target's
// size; the lines still reach standard error, after a line that says why the file is not written.
TEST(Logger, ALinkInTheLogsPlaceIsNotFollowed) {
    // One target below the rotation limit and one above it. If the size were taken through the
    // link, the second would be rotated and a Varnoli.log.old would show up in the names below.
    for (size_t size : {size_t(5), size_t(6 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        TempDir dir;
        TempDir elsewhere;
        const std::string bytes(size, 'o');
        writeFile(elsewhere / "target", bytes);
        fs::create_symlink(elsewhere / "target", dir / "Varnoli.log");
        Echo echo;
        {
            Logger logger({dir.path(), false, nullptr, echo.fds[1]});
            logger.log(LogLevel::info, "not through the link");
            logger.flush();
        }
        EXPECT_EQ(readFile(elsewhere / "target"), bytes);
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"Varnoli.log"});
        EXPECT_TRUE(fs::is_symlink(dir / "Varnoli.log"));
        std::string echoed = echo.drain();
        EXPECT_NE(echoed.find("[ERROR] cannot open the log file " + (dir / "Varnoli.log").string()), std::string::npos);
        EXPECT_TRUE(echoed.ends_with("[INFO] not through the link\n")) << echoed;
    }
}

// The constructor argument is just the starting value; the setter changes it on a live logger.
TEST(Logger, DebugFlagIsGuardedAndSettable) {
    TempDir dir;
    Logger logger({dir.path(), false, nullptr, -1});
    EXPECT_FALSE(logger.debugEnabled());
    logger.setDebugEnabled(true);
    EXPECT_TRUE(logger.debugEnabled());
}

TEST(QuotedText, EscapesAndWrapsInCornerBrackets) {
    // A CR and LF pair becomes one \n, while a lone CR stays \r. So "\r\r\n" gives \r and then \n:
    // the first CR stands alone and the second belongs to the pair. Backslashes are doubled, which
    // keeps a typed \n distinct from a real line break.
    const std::pair<std::string, std::string> cases[] = {
        {"a\tb\r\nc\\d", "「a\\tb\\nc\\\\d」"},
        {"x\ny\rz", "「x\\ny\\rz」"},
        {"", "「」"},
        {"\r\r\n", "「\\r\\n」"},
        {"日本語", "「日本語」"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(quotedText(input), expected) << input;
}

// A test program running several tests in one process starts each with the shared log afresh: it
// opens where the environment names the folder now, with the debug switch decided again, and the
// lines logged before stay in the earlier file.
TEST(SharedLog, ReopensWhereTheEnvironmentNamesItNow) {
    TempDir first, second;
    {
        test::ScopedEnv folder("VARNOLI_LOG_DIR", first.path().string());
        test::ScopedEnv debug("TEBRIN_DEBUG", "1");
        Logger::reopenShared();
        // There is no flush after this line, yet it is looked for in the first folder at the end:
        // reopening must not lose what was logged before.
        appLog().log(LogLevel::info, "into the first");
        EXPECT_TRUE(appLog().debugEnabled());
    }
    test::ScopedEnv folder("VARNOLI_LOG_DIR", second.path().string());
    test::ScopedEnv debug("TEBRIN_DEBUG", std::nullopt);
    Logger::reopenShared();
    appLog().log(LogLevel::info, "into the second");
    appLog().flush();
    EXPECT_FALSE(appLog().debugEnabled());
    EXPECT_EQ(appLog().fileURL(), second / Logger::fileName);
    const std::string earlier = readFile(first / Logger::fileName), later = readFile(second / Logger::fileName);
    EXPECT_NE(earlier.find("into the first"), std::string::npos);
    EXPECT_EQ(earlier.find("into the second"), std::string::npos);
    EXPECT_NE(later.find("into the second"), std::string::npos);
    EXPECT_EQ(later.find("into the first"), std::string::npos);
}

// An unset variable is nullopt, which differs from an empty text. marker says whether the data
// folder holds an entry named "debug".
struct DebugCase {
    std::optional<std::string> variable;
    bool marker;
    bool expected;
};

// GoogleTest finds this through the namespace of DebugCase, so it must stay beside the type.
// Without it, failures would show the raw bytes of the struct.
void PrintTo(const DebugCase& c, std::ostream* out) { *out << c.variable.value_or("(unset)") << (c.marker ? " + marker" : ""); }

std::string debugCaseName(const testing::TestParamInfo<DebugCase>& info) {
    // Picked by position, so the names must match the values given at the instantiation in order
    // and number. GoogleTest wants them unique and without blanks.
    const char* names[] = {"ExactlyOne", "OneWithABlank", "True", "Marker", "Nothing"};
    return names[info.index];
}

class DebugLogSwitch : public testing::TestWithParam<DebugCase> {};

// The switch is decided once per process; every case runs in a process of its own.
TEST_P(DebugLogSwitch, IsOnOnlyForExactlyOneOrTheMarker) {
    const auto& c = GetParam();
    TempDir home;
    if (c.marker) fs::create_directory(home / "debug");  // a folder counts like a file
    test::ScopedEnv dataHome("TEBRIN_HOME", home.path().string());
    // Both variables must be in place before the first isEnabled call, because its answer is kept.
    test::ScopedEnv variable("TEBRIN_DEBUG", c.variable);
    EXPECT_EQ(DebugLog::isEnabled(), c.expected);
    // Matters for the marker case: the folder is gone, but the answer must still be true. In the
    // other cases there is nothing to remove.
    fs::remove(home / "debug");
    EXPECT_EQ(DebugLog::isEnabled(), c.expected) << "decided once, at first use";
}

// "1 " is off, so the value is compared without trimming; "true" is off as well. The marker is
// enough with the variable unset.
INSTANTIATE_TEST_SUITE_P(Cases, DebugLogSwitch,
                         testing::Values(DebugCase{"1", false, true}, DebugCase{"1 ", false, false},
                                         DebugCase{"true", false, false}, DebugCase{std::nullopt, true, true},
                                         DebugCase{std::nullopt, false, false}),
                         debugCaseName);

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
