// Files, large texts and images through the watcher, with their background work.
#include "tebrin/History/PasteboardWatcherTestSupport.h"

#include "Platform/Pasteboard.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Input/RemoteStaging.h"

#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using test::WatcherTest;

// Adds a folder of source files to the watcher fixture, apart from the blobs folder, so a test can
// tell a file that is only referred to from one that was stored.
class CaptureTest : public WatcherTest {
public:
    test::TempDir files;

    // Creates the parent folders too, so a name may contain subfolders, and returns the full path
    // in the form fileItem takes.
    std::string file(const std::string& name, const std::string& bytes) {
        fs::create_directories((files / name).parent_path());
        test::writeFile(files / name, bytes);
        return (files / name).string();
    }
    // The item offers a file URL and nothing else; tests add further types through dataByType.
    PasteboardItem fileItem(const std::string& path) { return PasteboardItem{{{pasteboard_type::fileURL, fileURLOfPath(path)}}}; }
};

TEST_F(CaptureTest, CopiedFilesBecomeOneFileRowOnly) {
    std::string a = file("a.txt", "ten bytes!"), b = file("b.png", test::pngImage(3, 3));
    PasteboardItem first = fileItem(a);
    first.dataByType[pasteboard_type::utf8PlainText] = "a.txt";  // the names, as file managers add them
    first.dataByType[pasteboard_type::png] = test::pngImage(2, 2);  // an icon
    // The third file was never created. It is left out of the row, which lists two files, and does
    // not spoil the rest of the copy.
    pasteboard.write({first, fileItem(b), fileItem(files.path().string() + "/gone")});
    pollAndSettle();

    auto recorded = rows();
    ASSERT_EQ(recorded.size(), 1u);
    const ClipEntry& row = recorded[0];
    EXPECT_EQ(row.kind, "file");
    // The names have no part in this cid: it is built from the hashes of the two contents alone.
    EXPECT_EQ(row.cid, ContentID::files({ContentID::scanFile(a)->sha256, ContentID::scanFile(b)->sha256}));
    ASSERT_TRUE(row.files);
    ASSERT_EQ(row.files->size(), 2u);
    EXPECT_EQ((*row.files)[0], (ClipEntry::FileElement{"a.txt", 10, ContentID::scanFile(a)->sha256, a}));
    EXPECT_EQ(row.app, "Editor");
    EXPECT_EQ(row.bundleId, "org.example.Editor");
    EXPECT_EQ(row.ephemeral, std::nullopt);
    // Copied files stay where they are and are only referred to; the icon offered beside them must
    // not be stored as an image either.
    EXPECT_FALSE(fs::exists(blobs()));
}

TEST_F(CaptureTest, RustDeskPlaceholdersAreMarkedEphemeral) {
    // Here the file name alone has to give the placeholder away, as the item carries no marker.
    std::string staged = file(".rustdesk_0af3-9c", "x");
    pasteboard.write({fileItem(staged)});
    pollAndSettle();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].ephemeral, true);

    std::string real = file("report.pdf", "pdf");
    PasteboardItem marked = fileItem(real);
    // The name "report.pdf" gives no hint, so the flag can only come from this additional type.
    marked.dataByType[RemoteStaging::rustdeskOwnerMarker] = "";
    pasteboard.write({marked});
    pollAndSettle();
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0].files->at(0).name, "report.pdf");
    EXPECT_EQ(rows()[0].ephemeral, true);

    pasteboard.write({fileItem(file("other.pdf", "other"))});
    pollAndSettle();
    // The flag belongs to a single copy: the next ordinary file has it unset, not false.
    EXPECT_EQ(rows()[0].ephemeral, std::nullopt);
}

TEST_F(CaptureTest, FilesFromAnotherDeviceAreNeverFilesButAPhotoIsAnImage) {
    const std::string photo = test::pngImage(5, 4);  // the codec knows the format by its bytes
    for (const char* name : {"photo.JPEG", "photo.jpg", "photo.png"}) {
        PasteboardItem item = fileItem(file(name, photo));
        item.dataByType["com.apple.is-remote-clipboard"] = "";
        pasteboard.write({item});
        pollAndSettle();
    }
    auto recorded = rows();
    // Three copies leave one row. Its type is public.jpeg although the bytes are PNG, so the label
    // is not taken from the content, while the width of 5 is.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].kind, "image");
    EXPECT_EQ(recorded[0].types, std::vector<std::string>{"public.jpeg"});
    EXPECT_EQ(recorded[0].cid, ContentID::image({{"public.jpeg", photo}}));
    EXPECT_EQ(recorded[0].width, 5);

    // A named pipe in the photo's place is not waited for.
    std::string pipe = (files / "pipe.jpeg").string();
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here,
    // so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    PasteboardItem item = fileItem(pipe);
    item.dataByType["com.apple.is-remote-clipboard"] = "";
    pasteboard.write({item});
    pollAndSettle();
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(CaptureTest, LargeTextsAreKeptAsBlobFiles) {
    // Exactly at the limit a text still stays in its row; only a longer one moves to a file.
    const std::string limit(PasteboardWatcher::largeTextBytes, 'a');
    // The two accented letters take two bytes each, which makes 102,400 characters but 102,402
    // bytes: the limit has to be measured in bytes.
    const std::string large = std::string(PasteboardWatcher::largeTextBytes - 2, 'b') + "\xC3\xA9\xC3\xA9";  // 102,402 bytes
    copyText(limit);
    pollAndSettle();
    copyText(large);
    pollAndSettle();

    auto recorded = rows();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].kind, "text");
    const ClipEntry& row = recorded[0];
    // The blob's name comes from this cid, which is how the same text finds its file again.
    const std::string cid = ContentID::of("file", large);
    const fs::path blob = blobs() / ("text-" + ContentID::shortId(cid) + ".txt");
    EXPECT_EQ(row.kind, "file");
    EXPECT_EQ(row.cid, cid);
    EXPECT_EQ(row.text, std::nullopt);
    EXPECT_EQ(row.size, int64_t(large.size()));
    EXPECT_EQ(row.files, (std::vector<ClipEntry::FileElement>{
                             {blob.filename().string(), int64_t(large.size()), ContentID::scanFile(blob)->sha256, blob.string()}}));
    EXPECT_EQ(row.app, "Editor");
    EXPECT_EQ(test::readFile(blob), large);
    EXPECT_EQ(test::modeOf(blob), 0600u);

    // The same text again: the same blob and identifier, one row.
    struct stat before{};
    ::stat(blob.c_str(), &before);
    copyText(large);
    pollAndSettle();
    struct stat after{};
    ::stat(blob.c_str(), &after);
    // An unchanged inode shows that the existing file was kept and not replaced by a fresh one of
    // the same content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0].copyCount, 2);
}

// A file of the blob's name that holds other bytes (a torn write, a stray file) is never taken
// for the text: it is replaced whole.
TEST_F(CaptureTest, ABlobFileWithOtherBytesIsWrittenAgain) {
    const std::string large(PasteboardWatcher::largeTextBytes + 1, 'c');
    const fs::path blob = blobs() / ("text-" + ContentID::shortId(ContentID::of("file", large)) + ".txt");
    fs::create_directories(blobs());
    // The second stale content is as long as the real text, so comparing sizes is not enough to
    // notice it.
    for (const std::string& stale : {large.substr(0, 1000), std::string(large.size(), 'd')}) {
        test::writeFile(blob, stale);
        ASSERT_EQ(test::readFile(blob), stale);
        copyText(large);
        pollAndSettle();
        EXPECT_EQ(test::readFile(blob), large);
        EXPECT_EQ(test::modeOf(blob), 0600u);
        EXPECT_EQ(rows()[0].files->at(0).sha256, ContentID::scanFile(blob)->sha256);
        // Puts another row on top, so in the next round rows()[0] is the large text only if that
        // copy was recorded again.
        copyText("between");
        pollAndSettle();
    }
}

TEST_F(CaptureTest, ALargeTextThatCannotBeWrittenLeavesNoRow) {
    fs::create_directories(dataFolder());
    // With a regular file at this path, creating anything beneath it fails with "Not a directory",
    // the reason expected in the log.
    test::writeFile(blobs(), "a file where the blobs folder belongs");
    copyText(std::string(PasteboardWatcher::largeTextBytes + 1, 'e'));
    pollAndSettle();
    EXPECT_TRUE(rows().empty());
    auto errors = domain.newErrors();
    EXPECT_NE(std::find_if(errors.begin(), errors.end(),
                           [](const std::string& line) {
                               // Only the start and the system's reason are compared, which leaves
                               // the text between them free.
                               return line.starts_with("failed to write large-text blob: ") &&
                                      line.find("Not a directory") != std::string::npos;
                           }),
              errors.end());
}

TEST_F(CaptureTest, AnImageGetsItsFilesSizeThumbnailAndText) {
    // Set before the copy, since recognition runs in the background work that the copy starts.
    recognizer.setResult({RecognitionStatus::recognized, "Quarterly report\nDraft", ""});
    const std::string png = test::pngImage(400, 100), tiffLabelled = test::pngImage(400, 100, 7);
    // The plain text offered with the images is dropped: the row becomes an image and its text
    // stays unset.
    copy({{pasteboard_type::png, png}, {pasteboard_type::tiff, tiffLabelled}, {pasteboard_type::utf8PlainText, "alt"}});
    pollAndSettle();

    auto recorded = rows();
    ASSERT_EQ(recorded.size(), 1u);
    const ClipEntry& row = recorded[0];
    EXPECT_EQ(row.kind, "image");
    EXPECT_EQ(row.cid, ContentID::image({{"public.png", png}, {"public.tiff", tiffLabelled}}));
    EXPECT_EQ(row.types, (std::vector<std::string>{"public.png", "public.tiff"}));
    // The size adds up both stored representations, without the thumbnail.
    EXPECT_EQ(row.size, int64_t(png.size() + tiffLabelled.size()));
    EXPECT_EQ(row.width, 400);
    EXPECT_EQ(row.height, 100);
    EXPECT_EQ(row.ocrText, "Quarterly report\nDraft");
    EXPECT_EQ(row.text, std::nullopt);
    EXPECT_EQ(row.app, "Editor");

    const fs::path folder = blobs() / ContentID::shortId(row.cid);
    EXPECT_EQ(test::readFile(folder / "public.png"), png);
    EXPECT_EQ(test::readFile(folder / "public.tiff"), tiffLabelled);
    // The thumbnail keeps the proportions: 400 x 100 scaled by 0.8 gives 320 x 80.
    EXPECT_EQ(image_codec::pixelSize(test::readFile(folder / "thumb.png")), (PixelSize{320, 80}));
    auto requests = recognizer.requests();
    // Two representations lead to one recognition, made at the full 400 x 100 and not on the
    // thumbnail.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].languages, (std::vector<std::string>{"jpn", "eng"}));
    EXPECT_EQ(requests[0].size, (PixelSize{400, 100}));

    // Copied again: merged, nothing recognised twice.
    copy({{pasteboard_type::png, png}, {pasteboard_type::tiff, tiffLabelled}});
    pollAndSettle();
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].copyCount, 2);
    EXPECT_EQ(recognizer.requests().size(), 1u);
}

TEST_F(CaptureTest, TextRecognitionFollowsItsSetting) {
    settings({{"ocrEnabled", false}});
    copy({{pasteboard_type::png, test::pngImage(8, 8)}});
    pollAndSettle();
    ASSERT_EQ(rows().size(), 1u);
    // The setting turns off recognition alone; the image is still decoded and measured.
    EXPECT_EQ(rows()[0].width, 8);
    EXPECT_EQ(rows()[0].ocrText, std::nullopt);
    EXPECT_TRUE(recognizer.requests().empty());
}

TEST_F(CaptureTest, AnImageThatCannotBeDecodedIsRemovedAgain) {
    copy({{pasteboard_type::png, "not a png at all"}});
    // Polling and waiting are separate steps here, because pollAndSettle would hide the moment at
    // which the row exists but its image has not been decoded yet.
    watcher->poll();
    ASSERT_EQ(rows().size(), 1u);  // in the history for a moment
    watcher->waitForBackgroundWork();
    EXPECT_TRUE(rows().empty());
    // The folder has to go together with the row, or it would stay behind with nothing referring
    // to it.
    EXPECT_FALSE(fs::exists(blobs() / ContentID::shortId(ContentID::image({{"public.png", "not a png at all"}}))));
    auto errors = domain.newErrors();
    EXPECT_NE(std::find(errors.begin(), errors.end(), "failed to decode image copy, not recording"), errors.end());
    EXPECT_TRUE(recognizer.requests().empty());
}

// A copy whose files cannot be stored takes away only a row it made itself: an earlier row of the
// same content, here a pin, stays with its pin.
TEST_F(CaptureTest, AFailedImageCopyKeepsTheEarlierRowOfItsContent) {
    const std::string broken = "damaged image bytes";
    ClipEntry earlier;
    earlier.kind = "image";
    earlier.tsms = 1;
    // The same type and bytes as the copy below, so that copy meets this row and merges with it
    // before decoding fails.
    earlier.cid = ContentID::image({{"public.png", broken}});
    earlier.owner = "owner-1";
    earlier.types = std::vector<std::string>{"public.png"};
    earlier.uid = "earlier-uid";
    history->add(earlier);
    ASSERT_TRUE(history->togglePin(earlier));

    copy({{pasteboard_type::png, broken}});
    pollAndSettle();
    auto stored = history->imageEntry(earlier.cid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->uid, "earlier-uid");
    EXPECT_TRUE(stored->pin);
    // The failed copy still counts, 1 + 1 = 2: the merge is not undone, and only a row new with
    // the copy would be removed.
    EXPECT_EQ(stored->copyCount, 2);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
