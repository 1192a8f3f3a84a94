#include "AppUpdateKit/UpdateLog.h"
#include "AppUpdateKit/UpdateState.h"
#include "Platform/DiskImages.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace fs = std::filesystem;

TEST(UpdateStateTests, LoadsByTheFileRules) {
    test::TempDir dir;
    const fs::path file = dir / "update-state.json";
    const std::pair<const char*, UpdateState> cases[] = {
        {R"({"schema":2,"lastCheckMs":5})", {}},
        {R"({"lastCheckMs":5})", {}},
        {R"({"schema":1,"lastCheckTsms":5000})", {5000, "", 0}},
        {R"({"schema":1,"lastCheckTsms":5000,"lastCheckMs":0})", {5000, "", 0}},
        {R"({"schema":1,"lastCheckTsms":5000,"lastCheckMs":5})", {5, "", 0}},
        {R"({"schema":1,"dismissedBuild":-3,"etag":7})", {0, "", 0}},
        {R"({"schema":1,"etag":"\"abc\"","dismissedBuild":9})", {0, "\"abc\"", 9}},
        {"not json", {}},
        {"[1]", {}},
    };
    for (const auto& [text, expected] : cases) {
        test::writeFile(file, text);
        EXPECT_EQ(UpdateState::load(file), expected) << text;
    }
    EXPECT_EQ(UpdateState::load(dir / "missing.json"), UpdateState{});
}

TEST(UpdateStateTests, SavesOwnerOnlyIntoANewFolderAndReportsAFailedWrite) {
    test::TempDir dir;
    const fs::path file = dir / "new/folder/update-state.json";
    UpdateState state{1234, "\"e\"", 6};
    state.save(file, 0600);
    EXPECT_EQ(UpdateState::load(file), state);
    EXPECT_EQ(test::modeOf(file), 0600u);
    EXPECT_NE(test::readFile(file).find("\"dismissedBuild\": 6,\n  \"etag\""), std::string::npos);

    std::string reported;
    UpdateLog::error = [&](const std::string& text) { reported = text; };
    test::writeFile(dir / "blocker", "x");
    state.save(dir / "blocker/update-state.json", 0600);
    UpdateLog::error = nullptr;
    EXPECT_EQ(reported.rfind("update-state: write to " + (dir / "blocker/update-state.json").string() + " failed: ", 0), 0u);
}

TEST(UpdateStateTests, DueTest) {
    UpdateState never;
    EXPECT_TRUE(never.isDue(86400, 1));
    UpdateState checked{1000000, "", 0};
    EXPECT_TRUE(checked.isDue(3600, 1000000 + 3600000));
    EXPECT_FALSE(checked.isDue(3600, 1000000 + 3599999));
    EXPECT_TRUE(checked.isDue(3600, 999999));  // the clock went back
}

TEST(DiskImagesTests, MountListNamesOurImagesAndLoopImages) {
    test::TempDir dir;
    test::writeFile(dir / "backing", "");
    fs::create_directories(dir / "loop3/loop");
    test::writeFile(dir / "loop3/loop/backing_file", "/home/u/Varnoli 1.squashfs\n");
    const std::string text =
        "46 28 0:41 / /tmp/m\\040one ro,nosuid - fuse.squashfuse /tmp/u.squashfs ro,user_id=0\n"
        "47 28 7:3 / /media/u/Varnoli rw,relatime - squashfs /dev/loop3 ro\n"
        "48 28 0:42 / /tmp/plain rw - fuse.squashfuse squashfuse rw\n"
        "49 28 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "garbage\n";
    auto images = disk_images::parseMountInfo(text, dir.path());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].mountPoint, "/tmp/m one");
    EXPECT_EQ(images[0].imagePath, "/tmp/u.squashfs");
    EXPECT_TRUE(images[0].readOnly);
    EXPECT_EQ(images[0].device, "0:41");
    EXPECT_EQ(images[1].imagePath, "/home/u/Varnoli 1.squashfs");
    EXPECT_FALSE(images[1].readOnly);  // the mount's own options say rw
}

}  // namespace
}  // namespace varnoli
