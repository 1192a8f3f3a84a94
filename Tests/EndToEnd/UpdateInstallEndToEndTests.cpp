// An update image made with mksquashfs and signed with a test key: mounted with squashfuse, checked,
// staged beside an installed copy of varnoli, and swapped in by the real `varnoli installer-helper`,
// which starts the new copy.
#include "AppUpdateKit/DiskImage.h"
#include "EndToEnd/UpdateFixtures.h"
#include "Support/TestSupport.h"
#include "tebrin/Update/InstallerUpdate.h"
#include "tebrin/Update/InstallerUpdateHelper.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnoli {
namespace {
namespace fs = std::filesystem;
using namespace test;
using namespace update_test;

// A process id that has just ended, as the quitting program's would be.
int32_t endedProcess() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST(UpdateInstallEndToEndTests, SignedImageIsMountedStagedAndSwappedAndTheNewCopyStarts) {
    if (!fuseAvailable()) GTEST_SKIP() << "FUSE (/dev/fuse, squashfuse, mksquashfs) is not available here";
    TempDir dir;
    TestKey key;
    const fs::path mark = dir / "started";
    makeBundle(dir / "content/Varnoli", mark, key);
    const fs::path image = dir / "work/update.squashfs";
    fs::create_directories(image.parent_path());
    ASSERT_EQ(runProgram({"/usr/bin/mksquashfs", (dir / "content").string(), image.string(), "-noappend", "-quiet"}).exitCode, 0);

    // The installed copy of the real program, in a folder the user may write.
    const fs::path installed = dir / "apps/Varnoli";
    ASSERT_EQ(runProgram({VARNOLI_CMAKE_COMMAND, "--install", VARNOLI_BINARY_DIR, "--prefix", installed.string()}).exitCode, 0);
    RunningApp running{installed, *BundleInfo::read(installed), key.publicKey};
    EXPECT_EQ(running.info.identifier, "jp.varnoli.app");

    auto mountPoint = DiskImage::attach(image, dir / "work");
    ASSERT_TRUE(mountPoint);
    auto mounted = DiskImage::mountedImage(*mountPoint);
    ASSERT_TRUE(mounted) << readFile("/proc/self/mountinfo");
    EXPECT_EQ(mounted->image, image);
    EXPECT_FALSE(DiskImage::mountedImage(dir / "work"));

    const fs::path source = *mountPoint / "Varnoli";
    EXPECT_TRUE(InstallerUpdate::isSignedLikeRunningApp(source, key.publicKey));
    EXPECT_FALSE(InstallerUpdate::isSignedLikeRunningApp(source, TestKey().publicKey));
    ASSERT_TRUE(InstallerUpdate::canReplaceRunningApp(running));
    InstallerUpdate::Staged staged = InstallerUpdate::stage(source, running);
    EXPECT_TRUE(DiskImage::detach(*mountPoint));
    EXPECT_FALSE(DiskImage::mountedImage(*mountPoint));

    InstallerHelperRequest request{endedProcess(), staged.newBundle.string(), staged.target.string(),
                                   staged.stagingDirectory.string(), {}, {}, {}, InstallerCleanupOption::leave,
                                   staged.nonce};
    std::vector<std::string> argv = {(installed / "bin/varnoli").string(), "installer-helper"};
    for (auto& word : request.arguments()) argv.push_back(word);
    auto helper = runProgram(argv, {{"XDG_CONFIG_HOME", (dir / "config").string()}});
    EXPECT_EQ(helper.exitCode, 0) << helper.err;

    EXPECT_EQ(BundleInfo::read(installed)->build, "6");
    EXPECT_FALSE(fs::exists(staged.stagingDirectory));
    bool started = false;
    for (int i = 0; i < 2000 && !started; ++i) {
        started = readFile(mark) == "0.2.0\n";
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started);
    EXPECT_NE(readFile(dir / "config/varnoli/jp.varnoli.app.json").find("installerCompletionNotice"), std::string::npos);
}

TEST(UpdateInstallEndToEndTests, TamperedOrUnsignedCopiesAreRefusedAndNothingIsStaged) {
    TempDir dir;
    TestKey key;
    const fs::path running = dir / "apps/Varnoli";
    makeBundle(running, dir / "mark", key);
    RunningApp app{running, *BundleInfo::read(running), key.publicKey};

    makeBundle(dir / "new/Varnoli", dir / "mark", key);
    put(dir / "new/Varnoli/bin/varnoli", "#!/bin/sh\necho tampered\n");
    EXPECT_FALSE(InstallerUpdate::isSignedLikeRunningApp(dir / "new/Varnoli", key.publicKey));
    EXPECT_THROW(InstallerUpdate::stage(dir / "new/Varnoli", app), InstallerUpdate::Failure);
    EXPECT_FALSE(fs::exists(InstallerUpdate::stagingFolder(running)));

    // An unlisted file, a link, a missing key: refused as well.
    makeBundle(dir / "extra/Varnoli", dir / "mark", key);
    put(dir / "extra/Varnoli/lib/payload.so", "x");
    EXPECT_FALSE(InstallerUpdate::isSignedLikeRunningApp(dir / "extra/Varnoli", key.publicKey));
    makeBundle(dir / "link/Varnoli", dir / "mark", key);
    fs::create_symlink("/etc/passwd", dir / "link/Varnoli/share/varnoli/passwd");
    EXPECT_FALSE(InstallerUpdate::isSignedLikeRunningApp(dir / "link/Varnoli", key.publicKey));
    EXPECT_FALSE(InstallerUpdate::isSignedLikeRunningApp(dir / "apps/Varnoli", ""));
    EXPECT_FALSE(InstallerUpdate::canReplaceRunningApp(std::nullopt));
}

TEST(UpdateInstallEndToEndTests, HelperRefusesAForeignNonceAndTouchesNothing) {
    TempDir dir;
    TestKey key;
    makeBundle(dir / "apps/Varnoli", dir / "mark", key);
    makeBundle(dir / "apps/.Varnoli.update/Varnoli", dir / "mark", key);
    put(dir / "apps/.Varnoli.update/.helper-nonce", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\n");
    InstallerHelperRequest request{endedProcess(), (dir / "apps/.Varnoli.update/Varnoli").string(),
                                   (dir / "apps/Varnoli").string(), (dir / "apps/.Varnoli.update").string(),
                                   {}, {}, {}, InstallerCleanupOption::leave, "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F0"};
    EXPECT_FALSE(InstallerUpdateHelper::hasMatchingNonce(request));
    request.nonce = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
    request.nonce = *canonicalUUID(request.nonce);
    EXPECT_TRUE(InstallerUpdateHelper::hasMatchingNonce(request));
    fs::remove(dir / "apps/.Varnoli.update/.helper-nonce");
    fs::create_symlink(dir / "elsewhere", dir / "apps/.Varnoli.update/.helper-nonce");
    put(dir / "elsewhere", request.nonce);
    EXPECT_FALSE(InstallerUpdateHelper::hasMatchingNonce(request));
    auto helper = runProgram({(binDir() / "varnoli").string(), "installer-helper", "--pid", "1"});
    EXPECT_EQ(helper.exitCode, 2);
    EXPECT_TRUE(fs::exists(dir / "apps/Varnoli/bin/varnoli"));
}

}  // namespace
}  // namespace varnoli
