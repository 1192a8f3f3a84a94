// The rules behind the popup's row actions, menus, editors and preview, apart from the widgets.
#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/Popup/EditingSession.h"
#include "tebrin/Popup/PreviewContent.h"
#include "tebrin/Popup/RowActions.h"
#include "tebrin/Popup/RowMenus.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Each rule is a plain function of its arguments, so the click, selection and naming rules are
// tested with literal values and no widget.
TEST(RowActions, ClickRulesNearestRowAndNamePreview) {
    using C = RowActions::Click;
    const C still{false, false, 1, 0, 2, 2, 5, false};
    EXPECT_TRUE(RowActions::clickPastes(still));
    struct Case {
        const char* name;
        C click;
    };
    // Each case changes a single field of `still`, so a failing name points at the one condition
    // that no longer refuses. For "below the rows" the changed index is 5 where there are 5 rows,
    // one past the last valid index 4.
    const Case refused[] = {
        {"context click", {true, false, 1, 0, 2, 2, 5, false}},  {"extending", {false, true, 1, 0, 2, 2, 5, false}},
        {"two selected", {false, false, 2, 0, 2, 2, 5, false}},  {"dragged", {false, false, 1, 4.5, 2, 2, 5, false}},
        {"below the rows", {false, false, 1, 0, 5, 2, 5, false}}, {"editing", {false, false, 1, 0, 2, 2, 5, true}},
        {"not the selected", {false, false, 1, 0, 1, 2, 5, false}},
    };
    for (const auto& c : refused) EXPECT_FALSE(RowActions::clickPastes(c.click)) << c.name;

    EXPECT_EQ(RowActions::nearestRow(4, 4), 3);  // the last row went: the new last
    EXPECT_EQ(RowActions::nearestRow(1, 4), 1);
    // With no rows left there is no index to fall back to, so the result is -1 and a caller must
    // check for it before using it as an index.
    EXPECT_EQ(RowActions::nearestRow(0, 0), -1);

    // The expected strings below are English, so the language is set first rather than left to
    // whatever was in force.
    L10n::apply(AppLanguage::en);
    // At most three names are spelled out and the rest are counted: five names give three quoted
    // ones and 5 - 3 = 2 more.
    EXPECT_EQ(RowActions::namePreview({"a", "b", "c", "d", "e"}), "“a”, “b”, “c” and 2 more");
    EXPECT_EQ(RowActions::namePreview({"a"}), "“a”");
}

TEST(RowActions, DerivedRowsCarryOnlyTheirText) {
    ClipEntry row = RowActions::derivedTextRow("joined\ntext", 1234);
    EXPECT_EQ(row.kind, "text");
    EXPECT_EQ(row.cid, ContentID::text("joined\ntext"));
    EXPECT_EQ(row.tsms, 1234);
    // 36 characters is the length of a UUID in its usual text form, 32 hex digits and 4 hyphens.
    EXPECT_EQ(row.uid.size(), 36u);
    // One expectation covers five optional fields: a derived row must not inherit the pin, source
    // application, files or types of the rows its text came from.
    EXPECT_FALSE(row.pin || row.app || row.bundleId || row.files || row.types);
}

TEST(Editing, InlineFitAndAcceptance) {
    ClipEntry row;
    row.kind = "text";
    EXPECT_TRUE(Editing::fitsInlineText(row, "short"));
    EXPECT_FALSE(Editing::fitsInlineText(row, "two\nlines"));
    // The limit is inclusive: 120 passes and 121 does not. The text is ASCII, so bytes and
    // characters give the same count here.
    EXPECT_TRUE(Editing::fitsInlineText(row, std::string(120, 'x')));
    EXPECT_FALSE(Editing::fitsInlineText(row, std::string(121, 'x')));
    ClipEntry named = row;
    // The pin has to exist before its name can be set. A row with a display name is refused even
    // though the same text fitted above.
    named.pin = ClipEntry::Pin{};
    named.pin->displayName = "name";
    EXPECT_FALSE(Editing::fitsInlineText(named, "short"));
    // The text may not fill the whole width: of 100 available, 88 still fits and 89 does not. A
    // width of zero fits nothing, not even text of width zero.
    EXPECT_TRUE(Editing::fitsInlineWidth(88, 100));
    EXPECT_FALSE(Editing::fitsInlineWidth(89, 100));
    EXPECT_FALSE(Editing::fitsInlineWidth(0, 0));

    // U+3000 is the ideographic space, so the blank check has to know more than ASCII white space.
    EXPECT_FALSE(Editing::acceptsInlineValue("   \u3000"));
    EXPECT_FALSE(Editing::acceptsInlineValue("a\nb"));
    EXPECT_TRUE(Editing::acceptsInlineValue(" kept as typed "));
    // Line breaks are what separates the two editors: this value was refused inline above but is
    // fine in the preview. A value of nothing but line breaks is still blank and refused by both.
    EXPECT_TRUE(Editing::acceptsPreviewValue("a\nb"));
    EXPECT_FALSE(Editing::acceptsPreviewValue("\n\n"));
}

// Turns a menu into a list of keys, with "-" for an item without a key, so one comparison checks
// the items, their order and the separators. Keys are used rather than titles because they do not
// depend on the language.
std::vector<std::string> keys(const std::vector<RowMenus::Item>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.key.empty() ? "-" : item.key);
    return out;
}

TEST(RowMenus, SingleRowItemsFollowTheRow) {
    Config config;
    RowMenus::RowFacts image;  // an image that cannot be opened
    auto menu = RowMenus::singleRow(image, config);
    EXPECT_EQ(keys(menu), (std::vector<std::string>{
                              "popup.contextMenu.paste", "popup.contextMenu.pastePlainText", "popup.contextMenu.transform",
                              "popup.contextMenu.copy", "popup.contextMenu.open", "popup.contextMenu.edit",
                              "popup.contextMenu.preview", "-", "popup.contextMenu.addPin", "-", "popup.contextMenu.delete"}));
    // The indexes follow the order checked just above: 2 is transform, 4 is open and 5 is edit.
    // Items that do not apply stay in the menu disabled, so the positions of the others do not
    // shift.
    EXPECT_FALSE(menu[2].enabled);
    EXPECT_FALSE(menu[4].enabled);
    EXPECT_FALSE(menu[5].enabled);
    EXPECT_EQ(keys(menu[2].submenu), (std::vector<std::string>{
                                         "popup.contextMenu.transform.removeNewlines", "popup.contextMenu.transform.trim",
                                         "popup.contextMenu.transform.uppercase", "popup.contextMenu.transform.lowercase",
                                         "popup.contextMenu.transform.urlDecode"}));
    EXPECT_EQ(menu[2].submenu[2].shortcut, "");  // unassigned transform: no key shown
    config.transformUppercaseKeyCode = 32;     // U
    config.transformUppercaseModifiers = 0x1000 | 0x800;
    // The menu is built again because shortcuts are filled in from the config at that moment; the
    // earlier `menu` keeps its empty one.
    EXPECT_EQ(RowMenus::singleRow(image, config)[2].submenu[2].shortcut, "Super+Alt+U");

    RowMenus::RowFacts dictation;
    dictation.isText = dictation.canOpen = dictation.registerWord = dictation.hasRecording = true;
    // Two facts work together: `hasRecording` puts the play and export items into the menu, while
    // `recordingExists` decides whether they are enabled. Here the row names a recording whose
    // file is gone, so items 9 and 10 are present but disabled.
    dictation.recordingExists = false;
    dictation.sendToRemote = true;
    dictation.ephemeral = true;
    dictation.favourite = true;
    menu = RowMenus::singleRow(dictation, config);
    EXPECT_EQ(keys(menu), (std::vector<std::string>{
                              "popup.contextMenu.paste", "popup.contextMenu.pastePlainText", "popup.contextMenu.transform",
                              "popup.contextMenu.copy", "popup.contextMenu.open", "popup.contextMenu.edit",
                              "popup.contextMenu.preview", "popup.contextMenu.registerWord", "-",
                              "popup.contextMenu.playAudio", "popup.contextMenu.exportAudio",
                              "popup.contextMenu.sendToRemote", "-", "popup.contextMenu.removePin", "-",
                              "popup.contextMenu.delete"}));
    EXPECT_FALSE(menu[9].enabled);
    EXPECT_FALSE(menu[10].enabled);
    EXPECT_FALSE(menu[11].enabled);  // an ephemeral placeholder is not sent
}

TEST(RowMenus, MultiSelectionMenuCountsAndJoins) {
    L10n::apply(AppLanguage::en);
    auto menu = RowMenus::multiSelection(3, false, false, Config{});
    EXPECT_EQ(keys(menu), (std::vector<std::string>{"popup.contextMenu.joinPaste", "-", "popup.contextMenu.deleteSelected",
                                                    "-", "popup.contextMenu.clearSelection"}));
    // The join item is disabled as a whole, yet its submenu is still filled, as the list below
    // shows.
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[2].title, "Delete 3 Items");
    EXPECT_EQ(keys(menu[0].submenu),
              (std::vector<std::string>{"popup.contextMenu.joinPaste.newline", "popup.contextMenu.joinPaste.blankLine",
                                        "popup.contextMenu.joinPaste.space", "popup.contextMenu.joinPaste.tab",
                                        "popup.contextMenu.joinPaste.comma", "popup.contextMenu.joinPaste.none"}));
    // With both flags set an unpin item takes index 2, where the first menu had its delete item,
    // so positions in this menu depend on the flags.
    EXPECT_EQ(RowMenus::multiSelection(2, true, true, Config{})[2].key, "popup.contextMenu.removePinSelected");
}

TEST(PreviewContent, FilesHeaderAndLines) {
    L10n::apply(AppLanguage::en);
    ClipEntry row;
    row.kind = "file";
    row.size = 2048;
    row.files = std::vector<ClipEntry::FileElement>{{"a.txt", 1, {}, "/x/a.txt"}, {"b.txt", 1, {}, "/x/b.txt"},
                                                    {"c.txt", 1, {}, "/x/c.txt"}};
    // Whether a file exists is asked through the function passed in, so the test needs no real
    // files. The size comes from the row: 2048 / 1024 gives 2.0 KB. U+FE0E after the warning sign
    // asks for its text form instead of an emoji, and the note about missing files comes once, at
    // the end.
    std::string text = PreviewContent::manyFilesText(row, [](const std::string& p) { return p != "/x/b.txt"; });
    EXPECT_EQ(text, "3 files  2.0 KB\n/x/a.txt\n\u26a0\ufe0e /x/b.txt\n/x/c.txt\n\n" +
                        L10n::localized("popup.preview.filesMissing"));
    // Only the list shrinks; `row.size` stays 2048, which is why the single-file text still says
    // 2.0 KB.
    row.files->resize(1);
    EXPECT_EQ(PreviewContent::singleFileText(row, false),
              "/x/a.txt\n2.0 KB\n" + L10n::localized("popup.preview.fileMissing"));
    ClipEntry text1;
    text1.kind = "text";
    text1.text = "hello";
    EXPECT_EQ(PreviewContent::header(text1, 3, 12), "3 / 12  hello");
}

// A PNG of the given size whose pixels are not there: only the header states the size.
std::string pngHeader(uint32_t width, uint32_t height) {
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end. The 16 bytes are the 8-byte signature, the chunk length 13 (0x0d) and the chunk name.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores numbers with the highest byte first: 20000 is 0x4E20 and becomes 00 00 4E 20.
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(char((v >> shift) & 0xff));
    // These five bytes and the two 4-byte sizes make up the 13 announced above: bit depth 8,
    // colour type 6 (RGBA), then compression, filter and interlace all zero.
    png += std::string("\x08\x06\0\0\0", 5);
    png += std::string(4, '\0');  // CRC, unchecked by the size probe
    return png;
}

TEST(PreviewContent, ImagesAreReadOnlyFromPlainFilesWithinThePixelLimit) {
    test::TempDir blobs;
    // 2 x 2 pixels of 4 bytes each need exactly 16 bytes.
    RgbaImage red{2, 2, std::vector<uint8_t>(16, 255)};
    std::string png = *image_codec::encodePNG(red);
    ClipEntry row;
    row.kind = "image";
    row.cid = ContentID::image({{"public.png", png}});
    row.types = std::vector<std::string>{"public.tiff", "public.png"};
    // The folder name is derived from the content ID, so `row.cid` must be set before this line.
    const auto folder = blobs.path() / ContentID::shortId(row.cid);
    std::filesystem::create_directories(folder);
    test::writeFile(folder / "public.png", png);
    auto image = PreviewContent::loadImage(row, blobs.path());
    ASSERT_TRUE(image);  // the unreadable first type is skipped
    EXPECT_EQ(image->width, 2);

    // A header that claims more pixels than capture decodes is passed over without decoding.
    test::writeFile(folder / "public.png", pngHeader(20000, 20000));
    // 20000 x 20000 is 400 million pixels, about 1.6 GB as RGBA, from a file of 33 bytes.
    EXPECT_FALSE(PreviewContent::loadImage(row, blobs.path()));

    // A link, even to a good image, and a pipe are never read.
    test::writeFile(blobs / "elsewhere.png", png);
    // The old file has to go first, since creating a link or a pipe fails when the name is taken.
    std::filesystem::remove(folder / "public.png");
    std::filesystem::create_symlink(blobs / "elsewhere.png", folder / "public.png");
    EXPECT_FALSE(PreviewContent::loadImage(row, blobs.path()));
    std::filesystem::remove(folder / "public.png");
    // This must succeed, or the next check would pass merely because there is no file. Opening a
    // pipe for reading normally blocks until a writer appears, so a loader that just opened it
    // would hang here.
    ASSERT_EQ(::mkfifo((folder / "public.png").c_str(), 0600), 0);
    EXPECT_FALSE(PreviewContent::loadImage(row, blobs.path()));
    // Type names are used as file names inside the row's folder. This one leads one level up to a
    // regular file with a good PNG, so only the name itself can be the reason for refusing it.
    row.types = std::vector<std::string>{"../elsewhere.png"};
    EXPECT_FALSE(PreviewContent::loadImage(row, blobs.path()));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
