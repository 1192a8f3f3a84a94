/*
 * Checks what is read from the history about its pins and what an import writes back. The first
 * test pins four rows and compares pinSnapshot with importFacts, which list them in opposite
 * orders. The second sends one importPins request that mixes rows already here with new pins, then
 * one that applies nothing, and watches the returned uids, the store file and the notification
 * count.
 */
#include "HistoryTestStore.h"

#include <gmock/gmock.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;
using ::testing::ElementsAre;

using HistoryPinImport = test::HistoryStoreTest;

// A row whose large text lives in a file, as the pasteboard watcher keeps it.
ClipEntry largeTextRow(const fs::path& file, const std::string& cid) {
    // The row has no text of its own, just a path. The uid comes from the file name alone, so the
    // first test's two equally named files give rows that share it and differ by cid and path.
    ClipEntry row;
    row.kind = "file";
    row.tsms = 1;
    row.cid = cid;
    row.owner = "o";
    row.uid = "uid-" + file.filename().string();
    row.files = std::vector<ClipEntry::FileElement>{{file.filename().string(), {}, {}, file.string()}};
    return row;
}

// Stores nothing; reports what it was asked for and a fractional size.
struct MaterializeStub {
    std::vector<std::string> shortIds;
    // The returned function keeps a pointer to this stub, so the stub must outlive it.
    History::Materialize function() {
        return [this](const std::vector<ContentID::Representation>&, const std::string& shortId) {
            shortIds.push_back(shortId);
            return std::optional<History::ImageSize>({640.9, 480.2});
        };
    }
};

TEST_F(HistoryPinImport, TheSnapshotAndTheFactsCarryTheFullText) {
    fs::create_directories(home / "blobs");
    fs::create_directories(scratch / "elsewhere");
    const std::string body(5000, 'x');
    const std::string fileCID = ContentID::of("file", body);
    const fs::path inBlobs = home / "blobs" / ("text-" + ContentID::shortId(fileCID) + ".txt");
    const fs::path outside = scratch / "elsewhere" / inBlobs.filename();
    writeFile(inBlobs, body);
    writeFile(outside, body);
    auto history = open();
    history->add(largeTextRow(inBlobs, fileCID));
    history->add(largeTextRow(outside, ContentID::of("file", "other")));
    history->add(textRow("plain"));
    history->add(imageRow("img"));
    for (const auto& row : history->recent()) history->togglePin(row);

    auto snapshot = history->pinSnapshot();
    ASSERT_EQ(snapshot.size(), 4u);
    EXPECT_EQ(snapshot[0].textBody, std::nullopt);  // the image, pinned first
    EXPECT_EQ(snapshot[1].textBody, "plain");
    EXPECT_EQ(snapshot[2].textBody, std::nullopt);  // a "text-" file outside the blobs folder
    EXPECT_EQ(snapshot[3].textBody, body);
    EXPECT_EQ(snapshot[3].entry.pin->order, 3);

    auto facts = history->importFacts();
    ASSERT_EQ(facts.size(), 4u);
    // Facts run from the oldest row. The blob row was stored with a "file" cid, yet its fact
    // carries the cid of the text in the file, equal to that of the same content held as plain
    // text.
    EXPECT_EQ(facts[0].cid, ContentID::text(body));
    EXPECT_EQ(facts[0].uid, "uid-" + inBlobs.filename().string());
    EXPECT_EQ(facts[1].cid, ContentID::of("file", "other"));
    EXPECT_EQ(facts[2].cid, ContentID::text("plain"));
    EXPECT_TRUE(facts[2].isPinned);
    EXPECT_EQ(facts[2].key, snapshot[1].entry.pin->key);
}

TEST_F(HistoryPinImport, ImportingPinsExistingRowsAndAddsNewOnes) {
    auto history = open();
    history->add(textRow("unpinned"));
    history->addPinnedText("pinned", "Old name");
    history->addPinnedText("keyed", std::nullopt);
    const std::string takenKey = *history->pinned().at(1).pin->key;
    history->add(textRow("already here"));

    const std::vector<ContentID::Representation> image{{"public.png", "png bytes"}, {"public.tiff", "tiff"}};
    PortablePin badImage = PortablePin::imagePin(image, 1, 1, "k-bad", std::nullopt);
    // The cid no longer fits the representations, so this image is dropped without a call to
    // materialize.
    badImage.cid = ContentID::image({{"public.png", "other"}});
    PinImportRequest request;
    // One row to pin, one pinned row to rename with its blanks trimmed and collapsed, and one uid
    // that matches nothing and is passed over.
    request.existing = {{"uid-unpinned", std::nullopt}, {history->pinned().at(0).uid, " New  name "}, {"no-such-uid", "x"}};
    // Of these five, the first and the third become pins. The second finds its text in an unpinned
    // row and leaves that row unpinned; the empty text is refused.
    request.add = {PortablePin::textPin("fresh", takenKey, "Fresh"),
                   PortablePin::textPin("already here", "k-dup", std::nullopt),
                   PortablePin::imagePin(image, 10, 10, "k-image", "Picture"),
                   badImage,
                   PortablePin::textPin("", "k-empty", std::nullopt)};
    MaterializeStub materialize;
    const int before = notifications;
    auto uids = history->importPins(request, materialize.function());
    EXPECT_EQ(notifications, before + 1);

    auto pins = history->pinned();
    ASSERT_EQ(pins.size(), 5u);
    EXPECT_EQ(texts(pins), (std::vector<std::string>{"pinned", "keyed", "unpinned", "fresh", "?"}));
    // Existing rows come first, then the added ones, in request order. A skipped item leaves no
    // entry, so eight items give four uids.
    EXPECT_EQ(uids, (std::vector<std::string>{"uid-unpinned", pins[0].uid, pins[3].uid, pins[4].uid}));
    EXPECT_EQ(pins[0].pin->displayName, "New name");
    EXPECT_EQ(pins[3].pin->displayName, "Fresh");
    EXPECT_NE(pins[3].pin->key, takenKey);  // a key in use: the write gave a fresh one
    EXPECT_TRUE(pins[3].pin->key);
    EXPECT_EQ(pins[4].kind, "image");
    EXPECT_EQ(pins[4].cid, ContentID::image(image));
    EXPECT_EQ(pins[4].pin->key, "k-image");
    // The size is the one materialize reports, cut to whole numbers: 640.9 gives 640, not 641.
    EXPECT_EQ(pins[4].width, 640);
    EXPECT_EQ(pins[4].height, 480);
    // The bytes of both representations together: 9 for the png and 4 for the tiff.
    EXPECT_EQ(pins[4].size, 13);
    EXPECT_EQ(pins[4].types, (std::vector<std::string>{"public.png", "public.tiff"}));
    EXPECT_THAT(materialize.shortIds, ElementsAre(ContentID::shortId(ContentID::image(image))));
    EXPECT_EQ(history->recent().size(), 6u);

    // Nothing to apply: nothing written, nobody told.
    writeFile(store(), "marker");
    PinImportRequest nothing;
    nothing.existing = {{"no-such-uid", std::nullopt}};
    // The text is here since the first import, and a different key does not make it new.
    nothing.add = {PortablePin::textPin("fresh", "k-again", std::nullopt)};
    EXPECT_TRUE(history->importPins(nothing, materialize.function()).empty());
    EXPECT_EQ(readFile(store()), "marker");
    EXPECT_EQ(notifications, before + 1);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
