/*
 * Checks where the program keeps its data, how the folders get their modes, and how typed paths
 * are expanded. The data folder is resolved once per process and then kept, so these tests need a
 * process in which nothing has asked for it yet, and each sets its variables before the first call
 * to Paths. IsolatedHome supplies the surroundings, and a test then puts its own TEBRIN_HOME or
 * VARNOLI_CONFIG_DIR on top.
 */
#include "tebrin/Foundations/Paths.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using test::modeOf;
using test::ScopedEnv;
using test::TempDir;

// Every test points HOME and the XDG roots into a temporary folder, so the user's own data is
// never touched.
struct IsolatedHome {
    // Must stay the first member: the ones below read it while they are built. Members are
    // destroyed in reverse, so the variables go before the folder they point to.
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv data{"XDG_DATA_HOME", (dir / "share").string()};
    // Unset, so that a value from the shell that runs the tests cannot decide the result.
    ScopedEnv override{"TEBRIN_HOME", std::nullopt};
    ScopedEnv config{"VARNOLI_CONFIG_DIR", std::nullopt};
};

// bind creates the socket's entry in the file system, and closing the descriptor leaves it there.
// The path must fit into sun_path with its end mark, 108 bytes on Linux. ASSERT_EQ returns from
// this function alone, not from the calling test.
void bindSocket(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST(Paths, FirstUseTightensAnExistingDataFolderAndSaysSoOnStandardError) {
    IsolatedHome isolated;
    fs::path home = isolated.dir / "data";
    // Modes are set with chmod after each creation because the umask would otherwise have a say in
    // them.
    fs::create_directory(home);
    ::chmod(home.c_str(), 0755);
    test::writeFile(home / "open.txt", "a");
    ::chmod((home / "open.txt").c_str(), 0644);
    fs::create_directory(home / "sub");
    ::chmod((home / "sub").c_str(), 0755);
    test::writeFile(home / "sub/inner.txt", "b");
    ::chmod((home / "sub/inner.txt").c_str(), 0644);
    test::writeFile(home / "private.txt", "c");
    ::chmod((home / "private.txt").c_str(), 0600);
    bindSocket(home / "varnoli.sock");
    ::chmod((home / "varnoli.sock").c_str(), 0755);
    ScopedEnv override("TEBRIN_HOME", home.string());

    // The report is written during the first resolution, so capturing must start before that call.
    testing::internal::CaptureStderr();
    const auto& resolution = Paths::resolvedHome();
    std::string err = testing::internal::GetCapturedStderr();

    // The three are the data folder itself, open.txt and sub. private.txt already has its mode,
    // the socket is passed over, and inner.txt lies too deep.
    EXPECT_EQ(err, "varnoli: tightened permissions on 3 entries under the data directory\n");
    EXPECT_EQ(resolution.home, home);
    EXPECT_EQ(std::get<HomeMigration::Overridden>(resolution.outcome).home, home.string());
    EXPECT_FALSE(Paths::createdHomeThisLaunch());
    EXPECT_EQ(modeOf(home), 0700u);
    EXPECT_EQ(modeOf(home / "open.txt"), 0600u);
    EXPECT_EQ(modeOf(home / "sub"), 0700u);
    EXPECT_EQ(modeOf(home / "sub/inner.txt"), 0644u) << "the sweep does not go into subfolders";
    EXPECT_EQ(modeOf(home / "private.txt"), 0600u);
    EXPECT_EQ(modeOf(home / "varnoli.sock"), 0755u) << "sockets keep their mode";
}

TEST(Paths, AMissingDataFolderIsCreatedOwnerOnlyWithoutAReport) {
    IsolatedHome isolated;
    // The blanks and the line break are trimmed and ~ becomes HOME, which points into the
    // temporary folder, so the result is x inside it.
    ScopedEnv override("TEBRIN_HOME", "  ~/x  \n");
    testing::internal::CaptureStderr();
    const auto& resolution = Paths::resolvedHome();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(resolution.home, isolated.dir / "x");
    EXPECT_EQ(std::get<HomeMigration::Overridden>(resolution.outcome).home, (isolated.dir / "x").string());
    EXPECT_TRUE(Paths::createdHomeThisLaunch());
    EXPECT_EQ(modeOf(isolated.dir / "x"), 0700u);
}

// A value of nothing but blanks counts as unset, so the folder comes from XDG_DATA_HOME with
// Varnoli added. The test does not make "share" itself, so the missing parent is created too.
TEST(Paths, BlankOverrideUsesTheDefaultFolder) {
    IsolatedHome isolated;
    ScopedEnv override("TEBRIN_HOME", " \t ");
    const auto& resolution = Paths::resolvedHome();
    EXPECT_EQ(resolution.home, isolated.dir / "share/Varnoli");
    EXPECT_TRUE(std::holds_alternative<HomeMigration::Fresh>(resolution.outcome));
    EXPECT_EQ(modeOf(isolated.dir / "share/Varnoli"), 0700u);
}

TEST(Paths, ResolvedOnceEvenWhenTheVariableChangesLater) {
    IsolatedHome isolated;
    ScopedEnv first("TEBRIN_HOME", (isolated.dir / "one").string());
    // A copy, not a reference: the later comparison is with the value as it was before the
    // variable changed.
    fs::path home = Paths::resolvedHome().home;
    ScopedEnv second("TEBRIN_HOME", (isolated.dir / "two").string());
    EXPECT_EQ(Paths::resolvedHome().home, home);
    EXPECT_EQ(Paths::blobsDir(), isolated.dir / "one/blobs");
    EXPECT_EQ(Paths::transferCacheDir(), isolated.dir / "one/cache");
    // The test never makes "blobs", so this also shows that Paths created it, for the owner only.
    EXPECT_EQ(modeOf(isolated.dir / "one/blobs"), 0700u);
}

// Unlike the data folder, this one may change within a process: the same call gives the data
// folder, then HOME, then the data folder again as the variable goes from unset to ~ to blank.
TEST(Paths, DictationFolderFollowsItsVariableOnEveryCall) {
    IsolatedHome isolated;
    ScopedEnv override("TEBRIN_HOME", (isolated.dir / "data").string());
    EXPECT_EQ(Paths::dictationDir(), isolated.dir / "data");
    {
        ScopedEnv config("VARNOLI_CONFIG_DIR", "  ~ ");
        EXPECT_EQ(Paths::dictationDir(), isolated.dir.path());
    }
    {
        ScopedEnv config("VARNOLI_CONFIG_DIR", "   ");
        EXPECT_EQ(Paths::dictationDir(), isolated.dir / "data");
    }
    EXPECT_FALSE(fs::exists(isolated.dir / "config")) << "the folder is not created here";
}

TEST(Paths, ExpandsWhatAUserTyped) {
    IsolatedHome isolated;
    const std::string home = isolated.dir.path().string();
    // ~name is looked up among the system's users: root gives /root, and an unknown name leaves
    // the text as typed. A relative path stays relative, and blanks at the ends are dropped.
    const std::pair<std::string, std::string> cases[] = {
        {"~", home}, {" ~ ", home}, {"~/a/b", home + "/a/b"}, {"/tmp/x ", "/tmp/x"},
        {"~root/y", "/root/y"}, {"~no-such-user-here/z", "~no-such-user-here/z"}, {"rel/p", "rel/p"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(Paths::expand(input), expected) << input;
}

// The build tree keeps whisper-cli where an installed prefix has it, so a program run from the
// build tree (`make run`) finds the copy built beside it.
TEST(Paths, TheBundledWhisperIsTheOneBesideTheProgram) {
    // The link names the running program. Dropping the file name and then its folder turns
    // /b/bin/tests into /b, where lib/varnoli is looked for.
    const fs::path own = fs::read_symlink("/proc/self/exe");
    const fs::path expected = own.parent_path().parent_path() / "lib/varnoli/whisper-cli";
    ASSERT_TRUE(fs::exists(expected)) << "the build makes whisper-cli before the tests";
    EXPECT_EQ(Paths::bundledWhisperCLI(), expected.string());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
