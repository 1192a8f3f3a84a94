#include "tebrin/Popup/OpenInApp.h"

#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/History/ClipEntry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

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

ino_t inodeOf(const fs::path& path) {
    struct stat status{};
    ::lstat(path.c_str(), &status);
    return status.st_ino;
}

// A row's scratch files and their names, in a test's own folders.
struct OpenFixture {
    TempDir dir;
    std::vector<fs::path> opened;
    OpenInApp::Places places{dir / "scratch", dir / "blobs", [this](const fs::path& url) {
                                 opened.push_back(url);
                                 return url.filename() == "refused.txt" ? ENOENT : 0;
                             }};
    fs::path scratchFile(const ClipEntry& entry, const std::string& extension) const {
        return places.scratch / ("clip-" + ContentID::shortId(entry.cid) + "." + extension);
    }
    ClipEntry imageRow(const std::vector<std::pair<std::string, std::string>>& blobs) {
        std::vector<ContentID::Representation> representations(blobs.begin(), blobs.end());
        ClipEntry entry = row("image", ContentID::image(representations));
        entry.types.emplace();
        fs::create_directories(places.blobs / ContentID::shortId(entry.cid));
        for (const auto& [type, bytes] : blobs) {
            entry.types->push_back(type);
            writeFile(places.blobs / ContentID::shortId(entry.cid) / type, bytes);
        }
        return entry;
    }
};

TEST(OpenInApp, ATextRowIsWrittenOncePrivatelyAndNeverThroughALink) {
    OpenFixture f;
    const ClipEntry text = row("text", ContentID::text("hello"), "hello");
    ASSERT_TRUE(OpenInApp::open(text, f.places));
    const fs::path file = f.scratchFile(text, "txt");
    EXPECT_EQ(f.opened, std::vector<fs::path>{file});
    EXPECT_EQ(readFile(file), "hello");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(f.places.scratch), 0700u);
    const ino_t first = inodeOf(file);
    EXPECT_EQ(OpenInApp::textURL(text, f.places), file);
    EXPECT_EQ(inodeOf(file), first);  // the same content is not written again

    // The edited text has another id and its own file.
    const ClipEntry edited = row("text", ContentID::text("hello!"), "hello!");
    EXPECT_EQ(OpenInApp::textURL(edited, f.places), f.scratchFile(edited, "txt"));
    EXPECT_TRUE(fs::exists(file));

    // A file at the name that holds other bytes, or a link planted there, is replaced, and what the
    // link points at is untouched.
    writeFile(file, "tampered");
    EXPECT_EQ(OpenInApp::textURL(text, f.places), file);
    EXPECT_EQ(readFile(file), "hello");
    writeFile(f.dir / "victim", "precious");
    fs::remove(file);
    fs::create_symlink(f.dir / "victim", file);
    EXPECT_EQ(OpenInApp::textURL(text, f.places), file);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_EQ(readFile(file), "hello");
    EXPECT_EQ(readFile(f.dir / "victim"), "precious");
    EXPECT_EQ(modeOf(file), 0600u);

    // Nothing to write, or a content id that is not of the stored form: no file, nothing opened.
    f.opened.clear();
    EXPECT_FALSE(OpenInApp::open(row("text", ContentID::text(""), ""), f.places));
    EXPECT_FALSE(OpenInApp::open(row("text", "sha256:../../etc", "x"), f.places));
    EXPECT_TRUE(f.opened.empty());
}

TEST(OpenInApp, AnImageRowIsCopiedFromItsBlobsPngFirst) {
    OpenFixture f;
    const ClipEntry both = f.imageRow({{"public.tiff", "TIFF"}, {"public.png", "PNG"}});
    EXPECT_EQ(OpenInApp::imageURL(both, f.places), f.scratchFile(both, "png"));
    EXPECT_EQ(readFile(f.scratchFile(both, "png")), "PNG");
    EXPECT_EQ(modeOf(f.scratchFile(both, "png")), 0600u);

    const ClipEntry tiff = f.imageRow({{"public.tiff", "TIFF only"}});
    auto tiffFile = OpenInApp::imageURL(tiff, f.places);
    ASSERT_TRUE(tiffFile);
    EXPECT_THAT(tiffFile->extension().string(), ::testing::AnyOf(".tif", ".tiff"));
    EXPECT_EQ(readFile(*tiffFile), "TIFF only");

    const ClipEntry unknown = f.imageRow({{"com.example.private-image", "???"}});
    EXPECT_EQ(OpenInApp::imageURL(unknown, f.places), f.scratchFile(unknown, "png"));

    // A missing first blob falls through to the next; type names that are no plain file name never
    // name a file, and without a readable representation the row opens nothing.
    ClipEntry partial = f.imageRow({{"public.png", "gone"}, {"public.jpeg", "JPEG"}});
    fs::remove(f.places.blobs / ContentID::shortId(partial.cid) / "public.png");
    auto jpeg = OpenInApp::imageURL(partial, f.places);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(readFile(*jpeg), "JPEG");
    writeFile(f.places.blobs / "secret", "outside");
    ClipEntry escaping = f.imageRow({{"public.png", "x"}});
    escaping.types = std::vector<std::string>{"../secret", "thumb.png"};
    writeFile(f.places.blobs / ContentID::shortId(escaping.cid) / "thumb.png", "thumbnail");
    EXPECT_EQ(OpenInApp::imageURL(escaping, f.places), std::nullopt);
    EXPECT_FALSE(OpenInApp::open(escaping, f.places));
}

TEST(OpenInApp, AFileRowOpensTheFilesThatStillExist) {
    OpenFixture f;
    for (const char* name : {"a.txt", "b.txt", "refused.txt"}) writeFile(f.dir / name, name);
    ClipEntry files = row("file", "sha256:" + std::string(64, 'a'));
    files.files = {{"a.txt", {}, {}, (f.dir / "a.txt").string()},
                   {"gone.txt", {}, {}, (f.dir / "gone.txt").string()},
                   {"b.txt", {}, {}, (f.dir / "b.txt").string()}};
    EXPECT_TRUE(OpenInApp::open(files, f.places));
    EXPECT_EQ(f.opened, (std::vector<fs::path>{f.dir / "a.txt", f.dir / "b.txt"}));

    // Opened when at least one of them opened; none opened is false.
    files.files = {{"refused.txt", {}, {}, (f.dir / "refused.txt").string()}};
    EXPECT_FALSE(OpenInApp::open(files, f.places));
}

TEST(OpenInApp, WithoutARuntimeFolderTheScratchFolderIsInTheDataFolder) {
    TempDir dir;
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    test::ScopedEnv home("TEBRIN_HOME", (dir / "home").string());
    EXPECT_EQ(OpenInApp::scratchDir(), dir / "home" / "varnoli-open");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
