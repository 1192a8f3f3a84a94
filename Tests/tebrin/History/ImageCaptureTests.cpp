/*
 * Checks the path of a copied image: reading its representations from the pasteboard, making a
 * history row of them, and materializing them as files with a thumbnail in a blob folder named by
 * id. The materialize tests work on real temporary folders and look at the files, modes and log
 * lines left behind. Most images are generated PNGs, while short strings serve as data that must
 * not decode.
 */
#include "tebrin/History/ImageCapture.h"

#include "tebrin/History/PasteboardWatcherTestSupport.h"
#include "Platform/fake/FakeClock.h"
#include "Platform/fake/FakePasteboard.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using test::pngImage;
using Representations = std::vector<ImageCapture::Representation>;

// For each type the first usable data wins, whichever item holds it. The first PNG is over the
// limit, so png-2 is taken; the JPEG of the second item is empty, so jpeg-3 is. The GIF is left
// out though its data is small.
TEST(ImageCaptureRead, EachTypeOnceFromTheFirstItemWithAcceptableData) {
    FakePasteboard pasteboard;
    // One byte over the limit, the smallest size that has to be refused.
    const std::string tooLarge(size_t(ImageCapture::maximumBytes) + 1, 'x');
    pasteboard.write({
        PasteboardItem{{{"public.tiff", "tiff-1"}, {"public.png", tooLarge}, {"public.gif", "gif"}}},
        PasteboardItem{{{"public.png", "png-2"}, {"public.tiff", "tiff-2"}, {"public.jpeg", ""}}},
        PasteboardItem{{{"public.jpeg", "jpeg-3"}, {"public.heic", "heic-3"}, {"public.png", "png-3"}}},
    });
    auto representations = ImageCapture::readRepresentations(pasteboard);
    EXPECT_EQ(representations, (Representations{{"public.tiff", "tiff-1"},
                                                {"public.png", "png-2"},
                                                {"public.jpeg", "jpeg-3"},
                                                {"public.heic", "heic-3"}}));
    pasteboard.clear();
    EXPECT_TRUE(ImageCapture::readRepresentations(pasteboard).empty());
}

TEST(ImageCaptureEntry, TheRowOfTheRepresentations) {
    test::TempDir home;
    test::ScopedEnv env("TEBRIN_HOME", home.path().string());
    FakeClock clock;
    // Half a second is exact in a double, so the expected milliseconds end in exactly 500.
    clock.wall = 1700000000.5;
    EXPECT_EQ(ImageCapture::makeEntry({}, clock), std::nullopt);
    // Neither string is an image, yet a row is made: makeEntry does not depend on the data
    // decoding, and width stays unset.
    Representations representations{{"public.png", "12345"}, {"public.tiff", "123"}};
    auto row = ImageCapture::makeEntry(representations, clock);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->kind, "image");
    EXPECT_EQ(row->tsms, 1700000000500);
    EXPECT_EQ(row->cid, ContentID::image(representations));
    // The sum over all representations: 5 + 3 bytes.
    EXPECT_EQ(row->size, 8);
    EXPECT_EQ(row->types, (std::vector<std::string>{"public.png", "public.tiff"}));
    EXPECT_EQ(row->uid.size(), 36u);
    EXPECT_EQ(row->app, std::nullopt);
    EXPECT_EQ(row->width, std::nullopt);
}

class MaterializeTest : public ::testing::Test {
public:
    test::TempDir blobs;
    test::TempDir logs;
    test::ScopedEnv logDir{"VARNOLI_LOG_DIR", logs.path().string()};

    // Calls that leave out the id share one folder, which the tests about existing folders rely
    // on.
    std::optional<ImageCapture::Size> materialize(const Representations& representations, const std::string& id = "0123456789abcdef") {
        return ImageCapture::materialize(representations, id, blobs.path());
    }
    fs::path folder(const std::string& id = "0123456789abcdef") const { return blobs / id; }
    std::string log() const {
        appLog().flush();
        return test::readFile(logs / "Varnoli.log");
    }
};

// The box is 340 by 80, and the smaller of the two ratios scales both sides. 3400x400 has ratios
// 0.1 and 0.2 and becomes 340x40; 100x800 becomes 10x80. 1000x1 would get a height of 0.34, which
// is raised to 1.
TEST_F(MaterializeTest, ThumbnailsFitTheBoxAndAreNeverEnlarged) {
    struct Case {
        PixelSize image, thumbnail;
    };
    for (const Case& c : {Case{{3400, 400}, {340, 40}}, Case{{100, 800}, {10, 80}}, Case{{200, 50}, {200, 50}},
                          Case{{1000, 1}, {340, 1}}}) {
        // An id for each case, since a complete folder from an earlier case would be left as it
        // is.
        const std::string id = "size" + std::to_string(c.image.width) + "x" + std::to_string(c.image.height);
        auto size = materialize({{"public.png", pngImage(c.image.width, c.image.height)}}, id);
        ASSERT_TRUE(size) << id;
        // The size returned is that of the full image, not of the thumbnail.
        EXPECT_EQ(*size, (ImageCapture::Size{double(c.image.width), double(c.image.height)}));
        const std::string thumb = test::readFile(folder(id) / "thumb.png");
        EXPECT_EQ(image_codec::pixelSize(thumb), c.thumbnail) << id;
        // Guards the two reads below. In a PNG, the signature, the first chunk's header and the
        // two dimensions fill bytes 0 to 23.
        ASSERT_GT(thumb.size(), 26u);
        EXPECT_EQ(thumb[24], 8);  // bits per sample
        EXPECT_EQ(thumb[25], 6);  // red, green, blue and alpha
        EXPECT_EQ(test::modeOf(folder(id)), 0700u);
        EXPECT_EQ(test::modeOf(folder(id) / "thumb.png"), 0600u);
        EXPECT_EQ(test::modeOf(folder(id) / "public.png"), 0600u);
        EXPECT_TRUE(ImageCapture::isMaterialized(id, blobs.path()));
    }
}

TEST_F(MaterializeTest, ACompleteFolderIsLeftAloneAndAnIncompleteOneRewritten) {
    const std::string png = pngImage(30, 20);
    ASSERT_TRUE(materialize({{"public.png", png}}));
    // A marker: if the next call rewrote the folder, these bytes would be gone.
    test::writeFile(folder() / "public.png", "changed on disk");
    EXPECT_EQ(materialize({{"public.png", png}}), (ImageCapture::Size{30, 20}));
    EXPECT_EQ(test::readFile(folder() / "public.png"), "changed on disk");

    // Without its thumbnail the folder counts as incomplete, so the next call writes the original
    // again as well, replacing the marker.
    fs::remove(folder() / "thumb.png");
    EXPECT_FALSE(ImageCapture::isMaterialized("0123456789abcdef", blobs.path()));
    EXPECT_EQ(materialize({{"public.png", png}}), (ImageCapture::Size{30, 20}));
    EXPECT_EQ(test::readFile(folder() / "public.png"), png);
    EXPECT_TRUE(fs::exists(folder() / "thumb.png"));
}

TEST_F(MaterializeTest, TheBestTypeThatDecodesGivesTheSize) {
    // The codec knows formats by their bytes, so PNG bytes stand in for a TIFF here.
    Representations representations{{"public.tiff", pngImage(7, 3)}, {"public.png", "broken"}, {"public.gif", pngImage(9, 9)}};
    // The PNG fails to decode, so the size comes from the TIFF entry; the GIF would have given
    // 9x9.
    EXPECT_EQ(materialize(representations), (ImageCapture::Size{7, 3}));
    EXPECT_EQ(test::readFile(folder() / "public.png"), "broken");
    EXPECT_EQ(test::readFile(folder() / "public.gif"), pngImage(9, 9));  // kept, though never decoded

    // A GIF is no fallback even when its bytes would decode, so a broken PNG beside it leaves
    // nothing.
    auto decoded = ImageCapture::decodeImage({{"public.gif", pngImage(9, 9)}, {"public.png", "broken"}});
    EXPECT_EQ(decoded, std::nullopt);
    decoded = ImageCapture::decodeImage({{"public.jpeg", pngImage(2, 2)}, {"public.jpeg", pngImage(5, 5)}});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 2);  // the first of its type
}

TEST_F(MaterializeTest, NothingThatDecodesRemovesTheFolder) {
    ASSERT_TRUE(materialize({{"public.png", pngImage(4, 4)}}));
    EXPECT_EQ(materialize({{"public.png", "no image"}}), std::nullopt);  // even the complete folder goes
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_NE(log().find("[ERROR] failed to decode image copy, not recording"), std::string::npos);
}

TEST_F(MaterializeTest, TypeNamesThatAreNoPlainFileNamesAreNeverWritten) {
    // The first would land beside the blob folder, the second would clash with the thumbnail, and
    // the last names the parent folder. One such type fails the whole call, even with a good PNG
    // next to it.
    for (const char* type : {"../escaped", "thumb.png", ".."}) {
        EXPECT_EQ(materialize({{"public.png", pngImage(4, 4)}, {type, "x"}}), std::nullopt) << type;
        EXPECT_FALSE(fs::exists(folder()));
    }
    EXPECT_FALSE(fs::exists(blobs / "escaped"));
    // The id becomes a path too, so it is held to the same rule as the type names.
    EXPECT_EQ(materialize({{"public.png", pngImage(4, 4)}}, "../outside"), std::nullopt);
    EXPECT_FALSE(fs::exists(blobs.path().parent_path() / "outside"));
    EXPECT_NE(log().find("[ERROR] failed to write image blob 0123456789abcdef"), std::string::npos);
}

TEST_F(MaterializeTest, ThumbnailsAreLoadedOnceAndKept) {
    ClipEntry row;
    row.cid = ContentID::image({{"public.png", "seed"}});
    // Lookup goes by this short id, so the folder must be written under it. The picture itself
    // need not match the cid.
    const std::string id = ContentID::shortId(row.cid);
    // Has to come before the files exist: it shows that a miss is not remembered.
    EXPECT_EQ(ImageCapture::thumbnail(row, blobs.path()), nullptr);  // not there yet: tried again later
    ASSERT_TRUE(materialize({{"public.png", pngImage(680, 40)}}, id));
    auto thumbnail = ImageCapture::thumbnail(row, blobs.path());
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->width, 340);
    EXPECT_EQ(thumbnail->height, 20);
    // With the files gone only the copy in memory can answer, and the equal pointers show it is
    // the same object.
    fs::remove_all(folder(id));
    EXPECT_EQ(ImageCapture::thumbnail(row, blobs.path()), thumbnail);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
