// An update image made with mksquashfs and signed with a test key: mounted with squashfuse, checked,
// staged beside an installed copy of varnoli, and swapped in by the real `varnoli installer-helper`,
// which starts the new copy.
#include "AppUpdateKit/DiskImage.h"
#include "AppUpdateKit/UpdateLog.h"
#include "EndToEnd/UpdateFixtures.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/Foundations/Base64.h"
#include "tebrin/Update/InstallerUpdate.h"
#include "tebrin/Update/InstallerUpdateHelper.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using namespace test;
using namespace update_test;

// A process id that has just ended, as the quitting program's would be.
int32_t endedProcess() {
    pid_t pid = ::fork();
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // process.
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child has been reaped by now. Left as a zombie, it would still count as an existing
    // process to a helper that waits for this id to go.
    return pid;
}

// The whole mode, set-id bits included.
unsigned fullMode(const fs::path& path) {
    // Zeroed first, so a path that cannot be read gives mode 0 and fails the comparison. lstat
    // reports on a link itself, not on its target.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // Drops the file type and keeps twelve bits: a regular file's 0106777 becomes 06777.
    return info.st_mode & 07777;
}

// The program is started in the background, so its mark may come after the helper has returned;
// this polls for about 20 seconds. Comparing the whole content also passes over a file the shell
// has created but not yet filled.
bool waitForMark(const fs::path& mark, const std::string& build) {
    for (int i = 0; i < 2000; ++i) {
        if (fs::exists(mark) && readFile(mark) == build + "\n") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Builds the command line that hands a staged update to the helper. The program given here does
// the swap, while the paths and the nonce come from what stage() returned. The process id has
// already ended, so the helper has no running program to wait for.
std::vector<std::string> helperCommand(const fs::path& program, const InstallerUpdate::Staged& staged) {
    InstallerHelperRequest request{endedProcess(), staged.newBundle.string(), staged.target.string(),
                                   staged.stagingDirectory.string(), {}, {}, {}, InstallerCleanupOption::leave,
                                   staged.nonce};
    std::vector<std::string> argv = {program.string(), "installer-helper"};
    for (auto& word : request.arguments()) argv.push_back(word);
    return argv;
}

TEST(UpdateInstallEndToEndTests, SignedImageIsMountedStagedAndSwappedWithModesOfItsOwnAndTheNewCopyStarts) {
    if (!fuseAvailable()) GTEST_SKIP() << "FUSE (/dev/fuse, squashfuse, mksquashfs) is not available here";
    TempDir dir;
    TestKey key;
    const fs::path mark = dir / "started";
    const fs::path content = dir / "content/Varnoli";
    makeBundle(content, mark, key);
    // Modes the signature does not cover: set-id and writable by all, on a script, a data file, a
    // program without its run bits and a folder.
    put(content / "share/varnoli/notes.txt", "notes\n");
    // The start of an ELF header: the magic, then 64-bit, little-endian, version 1. The literal is
    // split because the E of ELF would otherwise be read as another hex digit of the escape.
    put(content / "lib/varnoli/tool", std::string("\x7f" "ELF\x02\x01\x01", 7));
    // Signed again because two files were added since makeBundle, and an unlisted file makes a
    // copy unacceptable. The mode changes that follow do not disturb the signature.
    signBundle(content, key);
    fs::permissions(content / "bin/varnoli", fs::perms(06777));
    fs::permissions(content / "share/varnoli/notes.txt", fs::perms(06777));
    fs::permissions(content / "lib/varnoli/tool", fs::perms(0600));
    fs::permissions(content / "share", fs::perms(0777));
    const fs::path image = dir / "work/update.squashfs";
    fs::create_directories(image.parent_path());
    // The image is made from the parent folder, so Varnoli lies at the top of the mounted volume,
    // where copyOnVolume looks.
    ASSERT_EQ(runProgram({"/usr/bin/mksquashfs", (dir / "content").string(), image.string(), "-noappend", "-quiet"}).exitCode, 0);

    // The installed copy of the real program, in a folder the user may write.
    const fs::path installed = dir / "apps/Varnoli";
    ASSERT_EQ(runProgram({VARNOLI_CMAKE_COMMAND, "--install", VARNOLI_BINARY_DIR, "--prefix", installed.string()}).exitCode, 0);
    // Carries the public half of the test key, which the update is checked against.
    RunningApp running{installed, *BundleInfo::read(installed), key.publicKey};
    EXPECT_EQ(running.info.identifier, "jp.varnoli.app");

    auto mountPoint = DiskImage::attach(image, dir / "work");
    ASSERT_TRUE(mountPoint);
    // Set up as soon as the mount exists, so the assertions below may return early. It is
    // destroyed before the temporary directory, which holds the mount point.
    DetachAtExit detached{{*mountPoint}};
    auto mounted = DiskImage::mountedImage(*mountPoint);
    ASSERT_TRUE(mounted) << readFile("/proc/self/mountinfo");
    EXPECT_EQ(mounted->image, image);
    // An ordinary folder, even the one around the mount point, is not reported as a mounted image.
    EXPECT_FALSE(DiskImage::mountedImage(dir / "work"));

    auto found = InstallerUpdate::copyOnVolume(*mountPoint, running);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bundle, *mountPoint / "Varnoli");
    EXPECT_TRUE(InstallerUpdate::isSignedLikeRunningApp(found->bundle, key.publicKey));
    // The signature is valid, but a freshly made key did not make it.
    EXPECT_FALSE(InstallerUpdate::isSignedLikeRunningApp(found->bundle, TestKey().publicKey));
    ASSERT_TRUE(InstallerUpdate::canReplaceRunningApp(running));
    InstallerUpdate::Staged staged = InstallerUpdate::stage(found->bundle, running);
    EXPECT_EQ(fullMode(staged.stagingDirectory), 0700u);
    // Unmounting before the helper runs shows that the staged copy stands on its own and needs
    // nothing more from the image.
    EXPECT_TRUE(DiskImage::detach(*mountPoint));
    EXPECT_FALSE(DiskImage::mountedImage(*mountPoint));

    // The installed copy's own binary replaces the prefix it was started from. Its settings go to
    // the temporary directory, where the completion notice is looked for below, and not to the
    // user's configuration.
    auto helper = runProgram(helperCommand(installed / "bin/varnoli", staged), {{"XDG_CONFIG_HOME", (dir / "config").string()}});
    EXPECT_EQ(helper.exitCode, 0) << helper.err;

    // The build that makeBundle gave the update, now read from the installed prefix.
    EXPECT_EQ(BundleInfo::read(installed)->build, "6");
    EXPECT_FALSE(fs::exists(staged.stagingDirectory));
    EXPECT_TRUE(waitForMark(mark, "6"));
    EXPECT_NE(readFile(dir / "config/varnoli/jp.varnoli.app.json").find("installerCompletionNotice"), std::string::npos);
    // Staging gives modes of its own, whatever the image had: 0755 for folders and programs, 0644
    // for data. The notes went in as 06777 and come out as 0644; the tool went in as 0600 and
    // comes out as 0755, though nothing but its content marks it as a program. The empty name is
    // the prefix itself.
    const std::pair<const char*, unsigned> modes[] = {
        {"", 0755},        {"bin/varnoli", 0755},  {"share", 0755}, {"share/varnoli/notes.txt", 0644},
        {"lib/varnoli/tool", 0755}, {BundleInfo::relativePath, 0644},
    };
    for (const auto& [file, mode] : modes) EXPECT_EQ(fullMode(installed / file), mode) << file;
}

// Each bundle starts out properly signed and is then altered in one way, so a refusal can be
// traced to that change.
TEST(UpdateInstallEndToEndTests, TamperedUnsignedOrSharedCopiesAreRefusedAndNothingIsStaged) {
    TempDir dir;
    TestKey key;
    const fs::path running = dir / "apps/Varnoli";
    makeBundle(running, dir / "mark", key);
    RunningApp app{running, *BundleInfo::read(running), key.publicKey};

    makeBundle(dir / "new/Varnoli", dir / "mark", key);
    // Written after signing, so the file no longer has the digest in the list.
    put(dir / "new/Varnoli/bin/varnoli", "#!/bin/sh\necho tampered\n");
    EXPECT_FALSE(InstallerUpdate::isSignedLikeRunningApp(dir / "new/Varnoli", key.publicKey));
    // stage() checks the signature itself and does not rely on its caller having done so. It must
    // fail before it creates the staging folder, as the next line confirms.
    EXPECT_THROW(InstallerUpdate::stage(dir / "new/Varnoli", app), InstallerUpdate::Failure);
    EXPECT_FALSE(fs::exists(InstallerUpdate::stagingFolder(running)));

    // An unlisted file, a listed file missing, a link, a missing key: refused as well.
    makeBundle(dir / "missing/Varnoli", dir / "mark", key);
    // The list and its signature are untouched, but one listed file is gone.
    fs::remove(dir / "missing/Varnoli/bin/varnoli");
    EXPECT_FALSE(InstallerUpdate::isSignedLikeRunningApp(dir / "missing/Varnoli", key.publicKey));
    EXPECT_THROW(InstallerUpdate::stage(dir / "missing/Varnoli", app), InstallerUpdate::Failure);
    EXPECT_FALSE(fs::exists(InstallerUpdate::stagingFolder(running)));
    makeBundle(dir / "extra/Varnoli", dir / "mark", key);
    // All listed digests still match here, so comparing the list with the files is not enough: the
    // files must be compared with the list as well.
    put(dir / "extra/Varnoli/lib/payload.so", "x");
    EXPECT_FALSE(InstallerUpdate::isSignedLikeRunningApp(dir / "extra/Varnoli", key.publicKey));
    makeBundle(dir / "link/Varnoli", dir / "mark", key);
    // An absolute link out of the bundle, added after signing.
    fs::create_symlink("/etc/passwd", dir / "link/Varnoli/share/varnoli/passwd");
    EXPECT_FALSE(InstallerUpdate::isSignedLikeRunningApp(dir / "link/Varnoli", key.publicKey));
    EXPECT_FALSE(InstallerUpdate::isSignedLikeRunningApp(dir / "apps/Varnoli", ""));
    EXPECT_FALSE(InstallerUpdate::canReplaceRunningApp(std::nullopt));

    // A prefix shared with anything else (~/.local with the data folder, /usr/local) is never
    // replaced as a whole.
    EXPECT_TRUE(InstallerUpdate::canReplaceRunningApp(app));
    // One stray file is enough to make the prefix shared. The first differs from the program's own
    // share/varnoli only in a capital letter.
    for (const char* other : {"share/Varnoli/history.jsonl", "bin/other", "etc/x"}) {
        // A new directory for each name, so one pass's stray file cannot cause the refusal in the
        // next.
        TempDir shared;
        makeBundle(shared / "local", dir / "mark", key);
        put(shared / "local" / other, "mine");
        RunningApp sharing{shared / "local", *BundleInfo::read(shared / "local"), key.publicKey};
        EXPECT_FALSE(InstallerUpdate::canReplaceRunningApp(sharing)) << other;
        EXPECT_THROW(InstallerUpdate::stage(dir / "new/Varnoli", sharing), InstallerUpdate::Failure) << other;
        // The refusal must also leave the other owner's file as it was.
        EXPECT_EQ(readFile(shared / "local" / other), "mine");
    }
}

TEST(UpdateInstallEndToEndTests, TheCopyOnAVolumeIsTheOneInstalledCopyAtItsTop) {
    TempDir dir;
    TestKey key;
    makeBundle(dir / "apps/Varnoli", dir / "mark", key, "5");
    RunningApp running{dir / "apps/Varnoli", *BundleInfo::read(dir / "apps/Varnoli"), key.publicKey};
    std::vector<std::string> reported;
    // Collects the log lines in order. They are compared as a whole at the end, so an extra line
    // fails the test just as a missing one does.
    UpdateLog::error = [&](const std::string& line) { reported.push_back(line); };

    // Found under any name, hidden entries and plain files left out.
    makeBundle(dir / "one/varnoli-0.3", dir / "mark", key, "7");
    makeBundle(dir / "one/.hidden", dir / "mark", key, "7");
    put(dir / "one/README", "x");
    // The folder's name plays no part; the copy is known by its content. The hidden entry is a
    // complete bundle too, and would make two if it were counted.
    auto found = InstallerUpdate::copyOnVolume(dir / "one", running);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bundle, dir / "one/varnoli-0.3");
    EXPECT_EQ(found->info.buildNumber(), 7);

    makeBundle(dir / "two/A", dir / "mark", key);
    makeBundle(dir / "two/B", dir / "mark", key);
    // With two candidates none is chosen, not even when both are acceptable by themselves.
    EXPECT_FALSE(InstallerUpdate::copyOnVolume(dir / "two", running));
    fs::create_directories(dir / "none");
    EXPECT_FALSE(InstallerUpdate::copyOnVolume(dir / "none", running));
    // A folder that cannot be listed is reported in other words than an empty one.
    EXPECT_FALSE(InstallerUpdate::copyOnVolume(dir / "missing", running));
    makeBundle(dir / "foreign/Varnoli", dir / "mark", key);
    // The only candidate now has another program's identifier. Its higher build number, 9 against
    // the running 5, does not help it.
    put(dir / "foreign/Varnoli" / BundleInfo::relativePath, R"({"CFBundleIdentifier":"org.other","CFBundleVersion":"9"})");
    EXPECT_FALSE(InstallerUpdate::copyOnVolume(dir / "foreign", running));
    // The handler refers to the local vector, so it is removed before that goes out of scope.
    UpdateLog::error = nullptr;
    // One line each for the folders two, none and missing, in that order. The foreign copy is
    // turned down without a line.
    const std::vector<std::string> expected = {
        "dmg: the mounted volume holds 2 .app bundles, expected one",
        "dmg: the mounted volume holds 0 .app bundles, expected one",
        "dmg: the mounted volume at " + (dir / "missing").string() + " cannot be listed",
    };
    EXPECT_EQ(reported, expected);
}

TEST(UpdateInstallEndToEndTests, HelperRefusesAForeignNonceOrAStagingFolderOthersCanWrite) {
    TempDir dir;
    TestKey key;
    makeBundle(dir / "apps/Varnoli", dir / "mark", key);
    // Lays out by hand what staging would leave: a folder beside the target and named after it,
    // closed to other users, with the new copy and the nonce file inside.
    makeBundle(dir / "apps/.Varnoli.update/Varnoli", dir / "mark", key);
    fs::permissions(dir / "apps/.Varnoli.update", fs::perms(0700));
    put(dir / "apps/.Varnoli.update/.helper-nonce", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\n");
    InstallerHelperRequest request{endedProcess(), (dir / "apps/.Varnoli.update/Varnoli").string(),
                                   (dir / "apps/Varnoli").string(), (dir / "apps/.Varnoli.update").string(),
                                   {}, {}, {}, InstallerCleanupOption::leave, "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F0"};
    // The two nonces differ in their last digit alone, 9 in the file and 0 in the request.
    EXPECT_FALSE(InstallerUpdateHelper::hasMatchingNonce(request));
    request.nonce = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
    // The lower-case form matches the upper-case file once it is made canonical, and the newline
    // at the end of the file does no harm.
    request.nonce = *canonicalUUID(request.nonce);
    EXPECT_TRUE(InstallerUpdateHelper::hasMatchingNonce(request));
    // The nonce is still the right one, but in a folder open to others anyone could have put it
    // there.
    fs::permissions(dir / "apps/.Varnoli.update", fs::perms(0777));
    EXPECT_FALSE(InstallerUpdateHelper::hasMatchingNonce(request));
    // Closed again, so that the link made below is the one reason left to refuse.
    fs::permissions(dir / "apps/.Varnoli.update", fs::perms(0700));
    fs::remove(dir / "apps/.Varnoli.update/.helper-nonce");
    fs::create_symlink(dir / "elsewhere", dir / "apps/.Varnoli.update/.helper-nonce");
    // The link's target holds the matching nonce, so the refusal is due to the link and not to
    // what it leads to.
    put(dir / "elsewhere", request.nonce);
    EXPECT_FALSE(InstallerUpdateHelper::hasMatchingNonce(request));
    // A request with most of its arguments left out ends with exit code 2.
    auto helper = runProgram({(binDir() / "varnoli").string(), "installer-helper", "--pid", "1"});
    EXPECT_EQ(helper.exitCode, 2);
    EXPECT_TRUE(fs::exists(dir / "apps/Varnoli/bin/varnoli"));
}

// The maker's script turns an installed prefix, links and all, into an image the updater accepts.
TEST(UpdateInstallEndToEndTests, TheMakersScriptSignsAnInstalledPrefixWithItsLinks) {
    if (!fuseAvailable()) GTEST_SKIP() << "FUSE (/dev/fuse, squashfuse, mksquashfs) is not available here";
    TempDir dir;
    const fs::path prefix = dir / "prefix";
    TestKey unused;
    makeBundle(prefix, dir / "mark", unused, "7");  // an earlier image's signature is made again
    put(prefix / "lib/varnoli/libthing.so.1.2", std::string("\x7f" "ELF library", 11));
    // The usual chain of a shared library: libthing.so leads to libthing.so.1, which leads to
    // libthing.so.1.2. Both links are relative and stay inside the prefix, so they still resolve
    // when the image is mounted elsewhere.
    fs::create_symlink("libthing.so.1.2", prefix / "lib/varnoli/libthing.so.1");
    fs::create_symlink("libthing.so.1", prefix / "lib/varnoli/libthing.so");
    const fs::path key = dir / "key.pem";
    ASSERT_EQ(runProgram({"/usr/bin/openssl", "genpkey", "-algorithm", "ed25519", "-out", key.string()}).exitCode, 0);
    const std::string script = std::string(VARNOLI_ENDTOEND_FIXTURES) + "/../../../scripts/make-update-image";
    auto made = runProgram({script, prefix.string(), key.string(), (dir / "update.squashfs").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string marker = "VARNOLI_UPDATE_PUBLIC_KEY: ";
    const size_t at = made.out.find(marker);
    ASSERT_NE(at, std::string::npos) << made.out;
    // A 32-byte key takes 44 Base64 characters: eleven groups of three bytes, the last one padded,
    // at four characters each.
    auto publicKey = Base64::decode(made.out.substr(at + marker.size(), 44));
    ASSERT_TRUE(publicKey);
    // The digest the script prints must be the one the updater works out for the same image.
    EXPECT_NE(made.out.find("dmgSHA256: " + *InstallerUpdate::sha256(dir / "update.squashfs")), std::string::npos);

    fs::create_directories(dir / "work");
    auto mountPoint = DiskImage::attach(dir / "update.squashfs", dir / "work");
    ASSERT_TRUE(mountPoint);
    DetachAtExit detached{{*mountPoint}};
    // The prefix also plays the installed program, with the public key taken from the script's
    // output, so the image is checked with just what the script hands out.
    RunningApp running{prefix, *BundleInfo::read(prefix), *publicKey};
    auto found = InstallerUpdate::copyOnVolume(*mountPoint, running);
    ASSERT_TRUE(found);
    EXPECT_TRUE(InstallerUpdate::isSignedLikeRunningApp(found->bundle, *publicKey));
    // Reads through both links inside the mounted image.
    EXPECT_EQ(readFile(found->bundle / "lib/varnoli/libthing.so"), std::string("\x7f" "ELF library", 11));
    EXPECT_TRUE(DiskImage::detach(*mountPoint));

    // A link out of the prefix is refused, and so is a key of another kind.
    fs::create_symlink("/etc/hostname", prefix / "share/varnoli/outside");
    EXPECT_EQ(runProgram({script, prefix.string(), key.string(), (dir / "other.squashfs").string()}).exitCode, 1);
    // Removed so that the next refusal can come from the key alone.
    fs::remove(prefix / "share/varnoli/outside");
    ASSERT_EQ(runProgram({"/usr/bin/openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                          "-out", (dir / "ec.pem").string()}).exitCode, 0);
    EXPECT_EQ(runProgram({script, prefix.string(), (dir / "ec.pem").string(), (dir / "other.squashfs").string()}).exitCode, 1);
}

// strace may be installed and still not be allowed to trace, as in some containers, so a trial run
// decides.
bool straceWorks() {
    return fs::exists("/usr/bin/strace") && runProgram({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}).exitCode == 0;
}

// The helper killed (SIGKILL, by strace as it enters its Nth call of one kind of rename) at each
// step of the swap, and once not at all: every time a whole program stays in place, the old one or
// the new one, and runs.
TEST(UpdateInstallEndToEndTests, AKillAtEachStepOfTheSwapLeavesAWholeProgramInPlace) {
    if (!straceWorks()) GTEST_SKIP() << "strace cannot trace here";
    TestKey key;
    int kills = 0;
    // The kinds of rename are counted separately. For each, the step rises until the helper makes
    // fewer such calls than that and ends unharmed; a kind it does not use completes at step 1 and
    // adds no kill.
    for (const char* call : {"renameat2", "renameat", "rename"}) {
        bool completed = false;
        for (int step = 1; step <= 10 && !completed; ++step) {
            // A new directory each time, since the run before may have swapped the copies or left
            // a staging folder behind.
            TempDir dir;
            const fs::path target = dir / "apps/Varnoli", mark = dir / "mark";
            makeBundle(target, mark, key, "5");
            makeBundle(dir / "new/Varnoli", mark, key, "6");
            RunningApp running{target, *BundleInfo::read(target), key.publicKey};
            auto staged = InstallerUpdate::stage(dir / "new/Varnoli", running);
            // -f also follows the processes the helper starts. The double dash at the end
            // separates strace's options from the helper's command.
            std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-qq", "-o", (dir / "trace").string(),
                                             "-e", std::string("trace=") + call, "-e",
                                             std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(step), "--"};
            for (auto& word : helperCommand(binDir() / "varnoli", staged)) argv.push_back(word);
            auto helper = runProgram(argv, {{"XDG_CONFIG_HOME", (dir / "config").string()}});
            // The trace tells whether the kill took place; if not, this step lies beyond the last
            // call of its kind.
            const bool killed = readFile(dir / "trace").find("killed by SIGKILL") != std::string::npos;
            kills += killed;
            completed = !killed;
            const std::string where = std::string(call) + " " + std::to_string(step);
            if (completed) {
                EXPECT_EQ(helper.exitCode, 0) << where << helper.err;
            }
            // Read after killed and completed runs alike: at no step may the target be missing or
            // unreadable.
            auto info = BundleInfo::read(target);
            ASSERT_TRUE(info) << where;
            const std::string build = info->build.value_or("");
            // A completed swap must have brought in build 6. After a kill, 5 or 6 will do,
            // depending on whether the copies had changed places yet.
            EXPECT_TRUE(completed ? build == "6" : build == "5" || build == "6") << where << ": " << build;
            auto command = InstallerUpdateHelper::executable(target);
            ASSERT_TRUE(command) << where;
            // The helper starts the new copy; a killed helper leaves the one in place for the user.
            if (!completed) {
                EXPECT_EQ(runProgram({command->string()}).exitCode, 0) << where;
            }
            // The build in the mark comes from the program and the expected one from the
            // information file, so a mixture of the two copies would fail here.
            EXPECT_TRUE(waitForMark(mark, build)) << where;
        }
        // Fails if ten steps were not enough to reach a run without a kill.
        EXPECT_TRUE(completed) << call;
    }
    EXPECT_GE(kills, 2);  // at least the exchange and the move of the old copy aside
}

// Another user prepared the staging folder where the prefix's parent is shared (sticky and
// writable by all): staging refuses it and leaves it alone. Needs root, to be two users.
[[maybe_unused]] const bool stageAsAnotherUser = registerChildRole("stage-as-nobody", [] {
    // The group has to change first, because once the user id is dropped the process may no longer
    // change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
    // This runs in a process of its own, so it gets the directory from the environment and the
    // public key from a file.
    const fs::path dir = std::getenv("STAGE_TEST_DIR");
    RunningApp running{dir / "shared/Varnoli", *BundleInfo::read(dir / "shared/Varnoli"), readFile(dir / "key")};
    // The exit code carries the outcome to the test: 0 staged with mode 0700, 4 staged with
    // another mode, 10 a file system error, 11 any other standard exception, and 3 above if the
    // user could not be changed. filesystem_error is itself a std::exception, so it has to be
    // caught first.
    try {
        auto staged = InstallerUpdate::stage(dir / "new/Varnoli", running);
        return fullMode(staged.stagingDirectory) == 0700 ? 0 : 4;
    } catch (const fs::filesystem_error&) {
        return 10;
    } catch (const std::exception&) {
        return 11;
    }
});

TEST(UpdateInstallEndToEndTests, TheStagingFolderIsMadeFreshForThisUserAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    TempDir dir;
    TestKey key;
    // Lets the other user pass through the temporary directory to the files below.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directories(dir / "shared");
    // The same mode as /tmp: anyone may create entries, but the sticky bit lets an ordinary user
    // rename or remove just his own.
    fs::permissions(dir / "shared", fs::perms(01777));
    makeBundle(dir / "shared/Varnoli", dir / "mark", key, "5");
    makeBundle(dir / "new/Varnoli", dir / "mark", key, "6");
    writeFile(dir / "key", key.publicKey);
    // Under the sticky bit the child can move the installed folder aside only if it owns it.
    ASSERT_EQ(::chown((dir / "shared/Varnoli").c_str(), 65534, 65534), 0);
    const fs::path prepared = dir / "shared/.Varnoli.update";
    // Made by root, so it belongs to someone else than the child. Mode 0777 would let the child
    // write into it, so lack of write permission is not what stops it.
    fs::create_directories(prepared);
    fs::permissions(prepared, fs::perms(0777));
    put(prepared / "Varnoli/bin/varnoli", "#!/bin/sh\necho planted\n");

    auto child = [&] {
        // Starts this test binary again; the environment variable names the role registered above.
        return runProgram({"/proc/self/exe"},
                          {{"VARNOLI_TEST_CHILD", "stage-as-nobody"}, {"STAGE_TEST_DIR", dir.path().string()}})
            .exitCode;
    };
    EXPECT_EQ(child(), 10);
    // The planted file has been neither replaced nor removed.
    EXPECT_EQ(readFile(prepared / "Varnoli/bin/varnoli"), "#!/bin/sh\necho planted\n");
    fs::remove_all(prepared);
    // The same call succeeds once the prepared folder is gone, so that folder was what stood in
    // the way.
    EXPECT_EQ(child(), 0);
    struct stat info {};
    ASSERT_EQ(::lstat(prepared.c_str(), &info), 0);
    // The new folder belongs to the user who staged. The child has already checked its mode, which
    // would have shown as exit code 4.
    EXPECT_EQ(info.st_uid, 65534u);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
