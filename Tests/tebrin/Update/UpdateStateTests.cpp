/*
 * The first tests cover UpdateState, the small JSON file that remembers update checks: what
 * loading accepts, how saving writes and reports errors, and when the next check is due. The
 * others cover disk images: parseMountInfo() turns the system's mount list into entries, and
 * parseMountedImage() picks from such entries the one for a given folder. Files are written to a
 * temporary folder, and mount lists are given as text or built by hand, so nothing is mounted.
 */
#include "AppUpdateKit/DiskImage.h"
#include "AppUpdateKit/UpdateLog.h"
#include "AppUpdateKit/UpdateState.h"
#include "Platform/DiskImages.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;

TEST(UpdateStateTests, LoadsByTheFileRules) {
    test::TempDir dir;
    const fs::path file = dir / "update-state.json";
    // The expected values are, in order, lastCheckMs, etag, dismissedBuild, lastFailedCheckMs and
    // lastFailure. A file without schema 1 loads as the default state. lastCheckTsms counts only
    // when lastCheckMs is absent or 0, so 5 wins over 5000. A field of the wrong type or a
    // negative build falls back alone, while a failure's time and reason are dropped together if
    // either is unusable.
    const std::pair<const char*, UpdateState> cases[] = {
        {R"({"schema":2,"lastCheckMs":5})", {}},
        {R"({"lastCheckMs":5})", {}},
        {R"({"schema":1,"lastCheckTsms":5000})", {5000, "", 0, 0, ""}},
        {R"({"schema":1,"lastCheckTsms":5000,"lastCheckMs":0})", {5000, "", 0, 0, ""}},
        {R"({"schema":1,"lastCheckTsms":5000,"lastCheckMs":5})", {5, "", 0, 0, ""}},
        {R"({"schema":1,"dismissedBuild":-3,"etag":7})", {0, "", 0, 0, ""}},
        {R"({"schema":1,"etag":"\"abc\"","dismissedBuild":9})", {0, "\"abc\"", 9, 0, ""}},
        // A failed check stands with a reason the program knows, at a time.
        {R"({"schema":1,"lastCheckMs":5,"lastFailedCheckMs":9,"lastFailure":"network"})", {5, "", 0, 9, "network"}},
        {R"({"schema":1,"lastFailedCheckMs":9,"lastFailure":"the disk"})", {0, "", 0, 0, ""}},
        {R"({"schema":1,"lastFailedCheckMs":0,"lastFailure":"answer"})", {0, "", 0, 0, ""}},
        {"not json", {}},
        {"[1]", {}},
    };
    for (const auto& [text, expected] : cases) {
        test::writeFile(file, text);
        EXPECT_EQ(UpdateState::load(file), expected) << text;
    }
    // A missing file is an ordinary first start and gives the default state.
    EXPECT_EQ(UpdateState::load(dir / "missing.json"), UpdateState{});
}

TEST(UpdateStateTests, SavesOwnerOnlyIntoANewFolderAndReportsAFailedWrite) {
    test::TempDir dir;
    const fs::path file = dir / "new/folder/update-state.json";
    UpdateState state{1234, "\"e\"", 6, 0, ""};
    state.save(file, 0600);
    EXPECT_EQ(UpdateState::load(file), state);
    EXPECT_EQ(test::modeOf(file), 0600u);
    // Pins the layout of the file too: one field per line, indented by two spaces.
    EXPECT_NE(test::readFile(file).find("\"dismissedBuild\": 6,\n  \"etag\""), std::string::npos);
    EXPECT_EQ(test::readFile(file).find("lastFailure"), std::string::npos);  // written only while one stands
    // Both fields are set, since loading drops a failure that lacks its time or a known reason.
    state.lastFailedCheckMs = 2000;
    state.lastFailure = "network";
    state.save(file, 0600);
    EXPECT_EQ(UpdateState::load(file), state);

    std::string reported;
    UpdateLog::error = [&](const std::string& text) { reported = text; };
    // A plain file stands where the folder would have to be, so the write fails whatever rights
    // the test runs with.
    test::writeFile(dir / "blocker", "x");
    state.save(dir / "blocker/update-state.json", 0600);
    // The handler is shared by the whole program and refers to a local string, so it must be
    // removed before the test ends.
    UpdateLog::error = nullptr;
    // Searching from position 0 makes this a test for the beginning; the system's own error text
    // after it may vary.
    EXPECT_EQ(reported.rfind("update-state: write to " + (dir / "blocker/update-state.json").string() + " failed: ", 0), 0u);
}

TEST(UpdateStateTests, DueTest) {
    UpdateState never;
    // A last check of 0 means none has been made, so one is due at any time.
    EXPECT_TRUE(never.isDue(86400, 1));
    UpdateState checked{1000000, "", 0, 0, ""};
    // The interval is in seconds and the times in milliseconds: 3600 seconds after 1000000 is
    // 4600000, which is due, while one millisecond earlier is not.
    EXPECT_TRUE(checked.isDue(3600, 1000000 + 3600000));
    EXPECT_FALSE(checked.isDue(3600, 1000000 + 3599999));
    EXPECT_TRUE(checked.isDue(3600, 999999));  // the clock went back
}

TEST(DiskImagesTests, MountListNamesOurImagesLoopImagesAndWhoMountedThem) {
    test::TempDir dir;
    const fs::path backing = dir / "Varnoli 1.squashfs";
    test::writeFile(backing, "");
    // The temporary folder stands in for the system's list of block devices: /dev/loop3 is
    // resolved by reading loop3/loop/backing_file, whose closing line break is not part of the
    // path.
    fs::create_directories(dir / "loop3/loop");
    test::writeFile(dir / "loop3/loop/backing_file", backing.string() + "\n");
    const std::string text =
        "46 28 0:41 / /tmp/m\\040one ro,nosuid - fuse.squashfuse /tmp/u.squashfs ro,user_id=1000\n"
        "47 28 7:3 / /media/u/Varnoli rw,relatime - squashfs /dev/loop3 ro\n"
        "48 28 0:42 / /tmp/plain rw - fuse.squashfuse squashfuse rw,user_id=1001,group_id=1001\n"
        "49 28 0:43 / /tmp/bare rw - fuse squashfuse rw,user_id=x\n"
        "50 28 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "garbage\n";
    auto images = disk_images::parseMountInfo(text, dir.path());
    // Of six lines, the ext4 mount and the malformed one are skipped.
    ASSERT_EQ(images.size(), 4u);
    // The mount list writes a space as the octal escape \040, which has to be decoded.
    EXPECT_EQ(images[0].mountPoint, "/tmp/m one");
    EXPECT_EQ(images[0].imagePath, "/tmp/u.squashfs");
    EXPECT_TRUE(images[0].readOnly);
    EXPECT_EQ(images[0].device, "0:41");
    EXPECT_EQ(images[0].owner, 1000u);
    EXPECT_EQ(images[1].imagePath, backing);
    EXPECT_TRUE(images[1].readOnly);  // a squashfs superblock is read-only whatever the mount says
    EXPECT_EQ(images[1].owner, ::geteuid());  // the owner of the image file
    // A plain `squashfuse image folder` names no image: the process serving it is asked later.
    EXPECT_EQ(images[2].imagePath, "");
    EXPECT_EQ(images[2].owner, 1001u);
    // An owner that is not a number becomes uid_t(-1), which stands for unknown.
    EXPECT_EQ(images[3].owner, uid_t(-1));
}

TEST(DiskImagesTests, OnlyThisUsersOwnReadOnlyMountOfASafeImageIsTrusted) {
    test::TempDir dir;
    const fs::path image = dir / "update.squashfs";
    test::writeFile(image, "hsqs");
    // Only the owner and the read-only flag vary; image, folder and device stay the same, so these
    // two decide each result.
    auto mounted = [&](uid_t owner, bool readOnly) {
        return disk_images::AttachedImage{image, dir / "vol", readOnly, "0:50", owner};
    };
    // The trailing slash must not matter: "vol/" and "vol" are the same folder.
    EXPECT_TRUE(DiskImage::parseMountedImage({mounted(::geteuid(), true)}, dir / "vol/"));
    EXPECT_FALSE(DiskImage::parseMountedImage({mounted(::geteuid() + 1, true)}, dir / "vol"));
    EXPECT_FALSE(DiskImage::parseMountedImage({mounted(uid_t(-1), true)}, dir / "vol"));
    // Another user's mount at the same place does not count, neither as a match nor as a writable one.
    EXPECT_TRUE(DiskImage::parseMountedImage({mounted(::geteuid() + 1, false), mounted(::geteuid(), true)}, dir / "vol"));
    // A writable mount of this user at the folder rules out a result, even though a matching
    // read-only one follows it in the list.
    EXPECT_FALSE(DiskImage::parseMountedImage({mounted(::geteuid(), false), mounted(::geteuid(), true)}, dir / "vol"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
