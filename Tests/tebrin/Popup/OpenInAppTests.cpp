#include "tebrin/Popup/OpenInApp.h"

#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/History/ClipEntry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace varnoli {
namespace {

namespace fs = std::filesystem;
using test::modeOf;
using test::readFile;
using test::TempDir;
using test::writeFile;
using ::testing::UnorderedElementsAre;

ClipEntry row(const std::string& kind, const std::string& cid, std::optional<std::string> text = std::nullopt) {
    ClipEntry entry;
    entry.kind = kind;
    entry.cid = cid;
    entry.owner = "o";
    entry.text = std::move(text);
    entry.uid = cid;
    return entry;
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OpenInApp, ScratchFilesOfGoneRowsAreRemoved) {
    TempDir dir;
    const std::string text = ContentID::shortId(ContentID::text("kept"));
    const std::string empty = ContentID::shortId(ContentID::text(""));
    const std::string image = ContentID::shortId(ContentID::image({{"public.png", "x"}}));
    const std::vector<ClipEntry> rows = {row("text", ContentID::text("kept"), "kept"), row("text", ContentID::text(""), ""),
                                         row("image", ContentID::image({{"public.png", "x"}}))};
    writeFile(dir / "outside.txt", "not a scratch file");
    for (const std::string& name : {"clip-" + text + ".txt", "clip-" + text + ".png", "clip-" + empty + ".txt",
                                    "clip-" + image + ".tiff", "clip-" + image + ".txt", "clip-" + image,
                                    std::string("clip-0000000000000000.txt"), std::string("notes.txt"),
                                    // names that only begin like ours belong to someone else
                                    std::string("clip-notes.txt"), std::string("clip-ABCDEF0123456789.png")})
        writeFile(dir / name, "x");
    // A link among the files is removed itself; what it points at stays.
    fs::create_symlink(dir / "outside.txt", dir / "clip-1111111111111111.txt");

    OpenInApp::cleanOrphanScratchFiles(rows, dir.path());
    EXPECT_THAT(namesIn(dir.path()),
                UnorderedElementsAre("clip-" + image, "clip-" + image + ".tiff", "clip-" + text + ".txt", "notes.txt",
                                     "outside.txt", "clip-notes.txt", "clip-ABCDEF0123456789.png"));
    EXPECT_EQ(readFile(dir / "outside.txt"), "not a scratch file");
}

TEST(OpenInApp, AScratchFolderThatIsALinkIsLeftAlone) {
    TempDir dir;
    fs::create_directories(dir / "elsewhere");
    writeFile(dir / "elsewhere" / "clip-0000000000000000.txt", "someone's file");
    fs::create_directory_symlink(dir / "elsewhere", dir / "varnoli-open");
    OpenInApp::cleanOrphanScratchFiles({}, dir / "varnoli-open");
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "clip-0000000000000000.txt"));
    EXPECT_FALSE(OpenInApp::ensureScratchDir(dir / "varnoli-open"));
    OpenInApp::cleanOrphanScratchFiles({}, dir / "missing");  // nothing to list: nothing happens
}

TEST(OpenInApp, TheScratchFolderIsPrivate) {
    TempDir dir;
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    EXPECT_EQ(OpenInApp::scratchDir(), dir / "varnoli-open");
    EXPECT_TRUE(OpenInApp::ensureScratchDir());
    EXPECT_EQ(modeOf(dir / "varnoli-open"), 0700u);
    fs::permissions(dir / "varnoli-open", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read);
    EXPECT_TRUE(OpenInApp::ensureScratchDir());
    EXPECT_EQ(modeOf(dir / "varnoli-open"), 0700u);
    EXPECT_TRUE(OpenInApp::ensureScratchDir(dir / "deeper" / "varnoli-open"));
    EXPECT_EQ(modeOf(dir / "deeper" / "varnoli-open"), 0700u);

    // A folder of another user is not ours to use.
    fs::create_directories(dir / "theirs");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 12345, 12345), 0);
    writeFile(dir / "theirs" / "clip-0000000000000000.txt", "x");
    EXPECT_FALSE(OpenInApp::ensureScratchDir(dir / "theirs"));
    OpenInApp::cleanOrphanScratchFiles({}, dir / "theirs");
    EXPECT_TRUE(fs::exists(dir / "theirs" / "clip-0000000000000000.txt"));
}

}  // namespace
}  // namespace varnoli
