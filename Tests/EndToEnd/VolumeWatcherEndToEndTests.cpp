// The volume watcher sees an image that the user mounts (here with a plain `squashfuse image folder`,
// as a user would) and offers the copy of the program on it; a copy signed with another key is only
// warned about; cancelling the clean-up question keeps the offer and frees the gate, and unmounting
// the image closes the offer.
#include "EndToEnd/UpdateFixtures.h"
#include "Platform/DiskImages.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Update/InstallerVolumeWatcher.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace update_test;

TEST(VolumeWatcherEndToEnd, AMountedImageWithACopyIsOfferedAndItsUnmountClosesTheOffer) {
    if (!fuseAvailable()) GTEST_SKIP() << "FUSE (/dev/fuse, squashfuse, mksquashfs) is not available here";
    TempDir dir;
    TestKey key;
    makeBundle(dir / "apps/Varnoli", dir / "mark", key, "5");
    makeBundle(dir / "content/Varnoli", dir / "mark", key, "6");
    const fs::path image = dir / "Varnoli-0.2.0.squashfs";
    ASSERT_EQ(runProgram({"/usr/bin/mksquashfs", (dir / "content").string(), image.string(), "-noappend", "-quiet"}).exitCode, 0);
    makeBundle(dir / "foreign/Varnoli", dir / "mark", TestKey(), "6");
    const fs::path foreignImage = dir / "Foreign.squashfs";
    ASSERT_EQ(runProgram({"/usr/bin/mksquashfs", (dir / "foreign").string(), foreignImage.string(), "-noappend", "-quiet"}).exitCode, 0);

    ManualMainQueue queue;
    RecordingPanel panel;
    int prompts = 0;
    InstallerVolumeWatcher::Environment env;
    env.mainQueue = &queue;
    env.terminate = [] {};
    env.running = RunningApp{dir / "apps/Varnoli", *BundleInfo::read(dir / "apps/Varnoli"), key.publicKey};
    env.presentCleanupPrompt = [&](auto completion) {
        ++prompts;
        completion(std::nullopt);  // the user cancels
    };
    auto watcher = std::make_shared<InstallerVolumeWatcher>(panel, env);
    watcher->start();

    fs::create_directories(dir / "media/foreign");
    fs::create_directories(dir / "media/vol");
    DetachAtExit unmounted{{dir / "media/foreign", dir / "media/vol"}};
    ASSERT_EQ(runProgram({"/usr/bin/squashfuse", foreignImage.string(), (dir / "media/foreign").string()}).exitCode, 0);
    const std::string warning = "installer: " + (dir / "media/foreign/Varnoli").string() + " is not signed like this copy";
    ASSERT_TRUE(queue.runUntil([&] {
        appLog().flush();
        return readFile(appLog().fileURL()).find(warning) != std::string::npos;
    }, std::chrono::seconds(30)));
    // Mounted from the image's own folder with relative names, as one types it.
    ASSERT_EQ(runProgram({"/bin/sh", "-c", "cd '" + dir.path().string() + "' && exec /usr/bin/squashfuse Varnoli-0.2.0.squashfs media/vol"})
                  .exitCode, 0);
    const fs::path volume = dir / "media/vol";
    // The watcher sees every mount of the machine, other tests' images among them: what is
    // checked is the offer of this one.
    ASSERT_TRUE(queue.runUntil([&] { return watcher->pending() && watcher->pending()->mountedInstaller.image == image; },
                               std::chrono::seconds(30)));
    ASSERT_FALSE(panel.shown.empty());
    EXPECT_EQ(panel.shown.back(), Kind::offer);

    panel.onInstall();
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(InstallerOperationGate::shared().tryAcquire());  // the cancel freed it
    InstallerOperationGate::shared().release();
    EXPECT_TRUE(watcher->pending());

    EXPECT_TRUE(disk_images::detach(dir / "media/foreign"));
    ASSERT_TRUE(disk_images::detach(volume));
    ASSERT_TRUE(queue.runUntil([&] { return !watcher->pending(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(panel.isOpen());
}

TEST(VolumeWatcherEndToEnd, FindsOnlyTheProgramsOwnCopyWithAWholeBuildNumber) {
    TempDir dir;
    TestKey key;
    makeBundle(dir / "apps/Varnoli", dir / "mark", key, "5");
    RunningApp running{dir / "apps/Varnoli", *BundleInfo::read(dir / "apps/Varnoli"), key.publicKey};
    makeBundle(dir / "good/Varnoli", dir / "mark", key, "7");
    auto found = InstallerVolumeWatcher::installer(dir / "good", running);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->build, 7);
    EXPECT_EQ(found->versionText, "0.2.0 (7)");
    makeBundle(dir / "dotted/Varnoli", dir / "mark", key, "7.1");
    EXPECT_FALSE(InstallerVolumeWatcher::installer(dir / "dotted", running));
    // The copy's folder may bear any name (the user chose the running one's); another program's is not ours.
    makeBundle(dir / "renamed/varnoli-0.3", dir / "mark", key, "7");
    EXPECT_TRUE(InstallerVolumeWatcher::installer(dir / "renamed", running));
    makeBundle(dir / "other/Varnoli", dir / "mark", key, "7");
    put(dir / "other/Varnoli" / BundleInfo::relativePath, R"({"CFBundleIdentifier":"org.other","CFBundleVersion":"7"})");
    EXPECT_FALSE(InstallerVolumeWatcher::installer(dir / "other", running));
    EXPECT_EQ(InstallerVolumeWatcher::versionText(BundleInfo{{}, {}, "9", {}}), "9");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
