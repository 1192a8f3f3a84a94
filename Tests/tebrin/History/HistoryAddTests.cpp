/*
 * Checks what adding to the history does to stored rows and to the recordings on disk. A copy
 * whose content is already stored updates that row in place of making a second one, and a
 * dictation's sound file is moved into the audio folder under the row's identity. The fixture
 * supplies the store file, a home folder and a scratch folder; tests add through the opened
 * history, read back with recent(), whose first row is the newest, and then look at the files
 * themselves. Tests that prepare the store's content write it before open().
 */
#include "HistoryTestStore.h"

#include <gmock/gmock.h>

#include <regex>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::modeOf;
using test::readFile;
using test::writeFile;
using ::testing::HasSubstr;

using HistoryAdd = test::HistoryStoreTest;

TEST_F(HistoryAdd, ARepeatedCopyKeepsWhatTheNewCopyDoesNotCarry) {
    auto history = open();
    ClipEntry first = imageRow("img");
    first.size = 100;
    first.ocrText = "recognised";
    first.width = 4;
    first.app = "Viewer";
    first.bundleId = "org.viewer";
    history->add(first);
    history->togglePin(first);
    // Taken after togglePin(), so the comparison below shows that a repeated copy leaves the pin
    // exactly as it was.
    const auto pinBefore = history->pinned().at(0).pin;

    ClipEntry again = imageRow("img");  // no size, no text, no source application
    again.uid = "other";
    again.pin = ClipEntry::Pin{};  // a pin on the new copy is not taken over
    again.pin->displayName = "ignored";
    history->add(again);
    ClipEntry stored = history->recent().at(0);
    // The size follows the new copy even when that copy has none, while recognised text,
    // dimensions and source application stay. The row also keeps its first uid, and the count goes
    // from 1 to 2.
    EXPECT_FALSE(stored.size);
    EXPECT_EQ(stored.ocrText, "recognised");
    EXPECT_EQ(stored.width, 4);
    EXPECT_EQ(stored.app, "Viewer");
    EXPECT_EQ(stored.pin, pinBefore);
    EXPECT_EQ(stored.copyCount, 2);
    EXPECT_EQ(stored.uid, first.uid);

    ClipEntry fromElsewhere = imageRow("img");
    fromElsewhere.app = "Browser";
    fromElsewhere.bundleId = "org.browser";
    history->add(fromElsewhere);
    stored = history->recent().at(0);
    // A copy that does name its application replaces both the application and its bundle
    // identifier.
    EXPECT_EQ(stored.app, "Browser");
    EXPECT_EQ(stored.bundleId, "org.browser");
    EXPECT_EQ(stored.copyCount, 3);
}

// Copies made in one application on this machine hold one copy of those texts between them.
TEST_F(HistoryAdd, ANewRowSharesTheTextsItRepeatsWithTheNewestRow) {
    auto history = open();
    for (const char* text : {"first", "second"}) {
        ClipEntry row = textRow(text);
        row.app = "Terminal";
        row.bundleId = "org.gnome.Terminal";
        history->add(row);
    }
    ClipEntry other = textRow("third");
    other.app = "Browser";
    history->add(other);
    auto rows = history->recent();
    ASSERT_EQ(rows.size(), 3u);
    // Comparing addresses shows one shared string; equal texts held twice would fail. Newest
    // first, rows[1] is "second" and rows[2] is "first".
    EXPECT_EQ(&rows[1].app->str(), &rows[2].app->str());
    EXPECT_EQ(&rows[1].bundleId->str(), &rows[2].bundleId->str());
    EXPECT_EQ(&rows[0].kind.str(), &rows[1].kind.str());
    EXPECT_EQ(&rows[0].owner.str(), &rows[1].owner.str());
    EXPECT_EQ(rows[0].app, "Browser");
    // Sharing must not fill gaps: this row names an application but no bundle identifier, and does
    // not take one from the row before it.
    EXPECT_FALSE(rows[0].bundleId);
    EXPECT_EQ(rows[2].text, "first");
}

TEST_F(HistoryAdd, AStoredRowWithoutACountBecomesTwo) {
    ClipEntry old = textRow("old", 1000);
    // The line lacks copyCount and firstTsms and is in place before open() reads the store. Its
    // cid is the one textRow("old") produces, so the add below meets this row.
    test::writeFile(store(), R"({"kind":"text","tsms":1000,"cid":")" + old.cid + R"(","owner":"o","text":"old","uid":"u1"})" "\n");
    auto history = open();
    history->add(textRow("old"));
    auto row = history->recent().at(0);
    // A missing count stands for one copy, so adding another gives 2. The stored time, 1000,
    // becomes the time of the first copy.
    EXPECT_EQ(row.copyCount, 2);
    EXPECT_EQ(row.firstTsms, 1000);
    EXPECT_EQ(row.uid, "u1");
}

TEST_F(HistoryAdd, ARecordingIsMovedInAndNamedAfterTheRow) {
    auto history = open();
    ClipEntry said = textRow("said before");
    // A known uid lets the expected file name be spelled out below. The dictated text equals this
    // row's text, so the recording attaches to this row and the dictation's own uid is not used.
    said.uid = rowUid(1);
    history->add(said);
    for (std::string file : {"take.wav", "noextension"}) {
        SCOPED_TRACE(file);
        writeFile(scratch / file, "RIFF....");
        ClipEntry row = ClipEntry::dictation("said before", "owner-1", nowMs());
        auto name = history->add(row, scratch / file, 2.5);
        ASSERT_TRUE(name);
        // The existing row's identity names the file: uid, a hyphen, 8 hex digits, ".wav".
        EXPECT_TRUE(std::regex_match(*name, std::regex(rowUid(1) + "-[0-9a-f]{8}\\.wav"))) << *name;
        // The file is moved and not copied, and a source without an extension is stored as ".wav".
        EXPECT_FALSE(fs::exists(scratch / file));
        EXPECT_EQ(readFile(home / "audio" / *name), "RIFF....");
        EXPECT_EQ(modeOf(home / "audio" / *name), 0600u);
        EXPECT_EQ(modeOf(home / "audio"), 0700u);
        auto stored = history->recent().at(0);
        EXPECT_EQ(stored.audio, name);
        EXPECT_EQ(stored.audioSeconds, 2.5);
    }
    // Only the row's current recording is kept.
    EXPECT_EQ(std::distance(fs::directory_iterator(home / "audio"), fs::directory_iterator()), 1);
}

TEST_F(HistoryAdd, ARecordingThatCannotBeMovedIsLoggedAndTheRowAddedWithout) {
    auto history = open();
    auto name = history->add(textRow("spoken"), scratch / "missing.wav", 1.0);
    // No name is returned when the move fails, but the text still enters the history.
    EXPECT_FALSE(name);
    EXPECT_EQ(history->recent().size(), 1u);
    EXPECT_THAT(log(), HasSubstr("[ERROR] history: could not keep a dictation recording: "));
}

TEST_F(HistoryAdd, ReplacingARecordingPutsTheNewFileInPlaceFirst) {
    auto history = open();
    writeFile(scratch / "take.wav", "wave");
    ClipEntry spoken = textRow("spoken");
    spoken.uid = rowUid(1);
    auto name = history->add(spoken, scratch / "take.wav", 1.0);
    ASSERT_TRUE(name);
    // The stem outlives a change of extension, so the later ".m4a" name is built from it.
    const std::string stem = fs::path(*name).stem().string();

    // A new file that cannot be moved: the old recording stays attached and on disk.
    EXPECT_FALSE(history->replaceAudio(*name, scratch / "missing.wav"));
    EXPECT_EQ(readFile(home / "audio" / *name), "wave");
    EXPECT_EQ(history->recent().at(0).audio, name);

    // The same name: swapped in by one rename, the new bytes on the disk before they take the name.
    writeFile(scratch / "better.wav", "better");
    {
        // The recorder notes each flush along with the bytes the watched name holds at that
        // moment. At the first flush the new file is still in the scratch folder and the old name
        // reads "wave"; at the second, of the audio folder, the name already reads "better". In
        // this order an interruption leaves either the whole old recording or the whole new one.
        test::FlushRecorder recorder(home / "audio" / *name);
        EXPECT_TRUE(history->replaceAudio(*name, scratch / "better.wav"));
        auto flushes = recorder.flushes();
        ASSERT_GE(flushes.size(), 2u);
        // Only the folder is made canonical: by now better.wav has been moved away, and
        // fs::canonical() fails for a path that does not exist.
        EXPECT_EQ(fs::path(flushes[0].path), fs::canonical(scratch.path()) / "better.wav");
        EXPECT_EQ(flushes[0].watchedBytes, "wave");
        EXPECT_EQ(fs::path(flushes[1].path), fs::canonical(home / "audio"));
        EXPECT_EQ(flushes[1].watchedBytes, "better");
    }
    EXPECT_EQ(readFile(home / "audio" / *name), "better");

    // Without an extension the result is ".m4a"; the old file goes with the write's clean-up.
    writeFile(scratch / "compressed", "aac");
    EXPECT_TRUE(history->replaceAudio(*name, scratch / "compressed"));
    EXPECT_EQ(history->recent().at(0).audio, stem + ".m4a");
    // The length given when the row was added carries over, as replaceAudio() takes none.
    EXPECT_EQ(history->recent().at(0).audioSeconds, 1.0);
    EXPECT_EQ(readFile(home / "audio" / (stem + ".m4a")), "aac");
    EXPECT_EQ(modeOf(home / "audio" / (stem + ".m4a")), 0600u);
    EXPECT_FALSE(fs::exists(home / "audio" / *name));

    // A name no row carries: the offered file is deleted.
    writeFile(scratch / "stray.m4a", "x");
    // The result is false as for a failed move, but here the offered file is gone as well, so a
    // caller can't try again with it.
    EXPECT_FALSE(history->replaceAudio("nobody.wav", scratch / "stray.m4a"));
    EXPECT_FALSE(fs::exists(scratch / "stray.m4a"));
}

TEST_F(HistoryAdd, ImageDetailsAreWrittenOnlyWhenTheyChange) {
    auto history = open();
    ClipEntry image = imageRow("i");
    history->add(image);
    history->setOCRText("words", image.cid);
    history->setImageDimensions(640, 480, image.cid);
    auto stored = history->imageEntry(image.cid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ocrText, "words");
    EXPECT_EQ(stored->width, 640);
    EXPECT_EQ(stored->height, 480);
    EXPECT_FALSE(history->imageEntry(ContentID::text("i")));

    writeFile(store(), "marker");  // a rewrite would replace it
    // The first two calls repeat values the row already holds and the third names an image that is
    // not stored, so none of them has anything to write.
    history->setOCRText("words", image.cid);
    history->setImageDimensions(640, 480, image.cid);
    history->setOCRText("other", ContentID::text("no such image"));
    EXPECT_EQ(readFile(store()), "marker");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
