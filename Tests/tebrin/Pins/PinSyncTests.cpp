#include "PinSyncTestMachine.h"

#include "TebrinAPI/Pins/PinSyncDeviceFile.h"
#include "TebrinAPI/Pins/PinSyncSpace.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cctype>
#include <fcntl.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::PinSyncMachine;
using test::readFile;
using test::TempDir;

std::vector<std::string> pinTexts(History& history) {
    std::vector<std::string> texts;
    for (const ClipEntry& row : history.pinned()) texts.push_back(row.text.value_or(row.kind));
    return texts;
}

std::optional<ClipEntry> pinnedText(History& history, const std::string& text) {
    for (const ClipEntry& row : history.pinned())
        if (row.text == text) return row;
    return std::nullopt;
}

fs::path spaceOf(const TempDir& picked) { return picked / "Varnoli Pins"; }

// Two machines joined to one folder, each pass run by hand.
class PinSyncPair : public testing::Test {
public:
    TempDir picked;
    PinSyncMachine a{"machine-a"};
    PinSyncMachine b{"machine-b"};

    void round() {
        a.engine->passNow();
        b.engine->passNow();
        a.engine->passNow();
    }
};

TEST_F(PinSyncPair, TextAndImagePinsRenamesReordersAndUnpinsCarryOverBothWays) {
    const std::string png = test::pngImage(3, 2, 7);
    a.history->addPinnedText("first", std::nullopt);
    a.history->addPinnedText("second", std::nullopt);
    a.pinImage(png);
    a.engine->join(picked.path());
    b.engine->join(picked.path());
    round();

    EXPECT_EQ(pinTexts(*b.history), pinTexts(*a.history));
    ASSERT_EQ(b.history->pinned().size(), 3u);
    const ClipEntry image = b.history->pinned().at(2);
    EXPECT_EQ(image.kind, "image");
    EXPECT_EQ(readFile(b.blobs() / ContentID::shortId(image.cid) / "public.png"), png);
    // The image travelled as one content-addressed blob.
    EXPECT_EQ(std::distance(fs::directory_iterator(spaceOf(picked) / "blobs"), fs::directory_iterator()), 1);

    // A renames and reorders; B unpins.
    ASSERT_TRUE(a.history->updatePinned(0, std::nullopt, "Greeting"));
    auto order = a.history->pinned();
    ASSERT_TRUE(a.history->reorderPins({order[1].uid, order[2].uid, order[0].uid}));
    round();
    EXPECT_EQ(pinTexts(*b.history), (std::vector<std::string>{"second", "image", "first"}));
    EXPECT_EQ(pinnedText(*b.history, "first")->pin->displayName, "Greeting");

    b.history->unpin({0});
    b.engine->passNow();
    a.engine->passNow();
    EXPECT_EQ(pinTexts(*a.history), (std::vector<std::string>{"image", "first"}));
    EXPECT_EQ(pinTexts(*b.history), pinTexts(*a.history));
}

TEST_F(PinSyncPair, AFileInTheSpaceIsRewrittenOnlyWhenItsContentChanged) {
    a.history->addPinnedText("first", std::nullopt);
    a.engine->join(picked.path());
    a.engine->passNow();
    const fs::path file = spaceOf(picked) / "devices" / (a.settings.deviceId() + ".json");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(test::modeOf(file), 0600u);
    EXPECT_EQ(test::modeOf(spaceOf(picked) / "space.json"), 0600u);

    test::writeFile(file, "marker");  // a pass that changes nothing leaves the file alone
    a.clock.advance(60);
    a.engine->passNow();
    EXPECT_EQ(readFile(file), "marker");
    a.mainQueue.runPending();
    ASSERT_EQ(a.statuses.size(), 2u);
    EXPECT_NE(a.statuses.back(), L10n::localized("settings.pins.sync.error.folder"));
    EXPECT_FALSE(a.statuses.back().empty());

    a.history->addPinnedText("second", std::nullopt);
    a.engine->passNow();
    auto written = PinSyncDeviceFile::decode(readFile(file));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->pins.size(), 2u);
    EXPECT_EQ(written->name, "test-host");
}

// A write of this machine's file killed before its rename leaves its new file in the shared
// folder: the next pass takes it away. Another machine's, whose writer may be alive, stays.
TEST_F(PinSyncPair, WhatAKilledWriteOfThisMachinesFileLeftIsRemovedAndNoOtherMachines) {
    a.engine->join(picked.path());
    b.engine->join(picked.path());
    a.engine->passNow();
    const fs::path devices = spaceOf(picked) / "devices";
    const fs::path ours = devices / (a.settings.deviceId() + ".json.tmp-k1ll3dmidway");
    const fs::path theirs = devices / (b.settings.deviceId() + ".json.tmp-k1ll3dmidway");
    test::writeFile(ours, "{\"half\":");
    test::writeFile(theirs, "{\"half\":");
    a.engine->passNow();
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_TRUE(fs::exists(theirs));
}

TEST_F(PinSyncPair, AClonedMachineTakesANewDeviceIdInsteadOfOverwritingTheOther) {
    a.history->addPinnedText("from a", std::nullopt);
    a.engine->join(picked.path());
    a.engine->passNow();
    const std::string idA = a.settings.deviceId();
    const std::string fileA = readFile(spaceOf(picked) / "devices" / (idA + ".json"));

    // B is a copy of A's preferences on another machine: same stored device id and nonce.
    for (const char* key : {PinSyncSettings::folderKey, PinSyncSettings::deviceIdKey, PinSyncSettings::nonceKey})
        b.preferences.set(key, a.preferences.value(key));
    b.history->addPinnedText("from b", std::nullopt);
    b.engine->passNow();

    EXPECT_NE(b.settings.deviceId(), idA);
    EXPECT_EQ(a.settings.deviceId(), idA);
    EXPECT_EQ(readFile(spaceOf(picked) / "devices" / (idA + ".json")), fileA);
    EXPECT_TRUE(fs::exists(spaceOf(picked) / "devices" / (b.settings.deviceId() + ".json")));
    a.engine->passNow();
    EXPECT_EQ(a.settings.deviceId(), idA);  // no collision seen from A
    EXPECT_THAT(pinTexts(*a.history), testing::UnorderedElementsAre("from a", "from b"));
}

TEST_F(PinSyncPair, JoiningAnotherSpacePublishesTheImagesThereAndALostBlobIsWrittenAgain) {
    a.pinImage(test::pngImage(3, 2, 9));
    TempDir second;
    a.engine->join(picked.path());
    a.engine->passNow();
    a.engine->join(second.path());
    a.engine->passNow();
    const fs::path blobs = spaceOf(second) / "blobs";
    ASSERT_EQ(std::distance(fs::directory_iterator(blobs), fs::directory_iterator()), 1);
    const fs::path blob = fs::directory_iterator(blobs)->path();
    EXPECT_EQ(test::modeOf(blob), 0600u);

    fs::remove(blob);
    a.history->addPinnedText("a change", std::nullopt);
    a.engine->passNow();
    EXPECT_TRUE(fs::exists(blob));
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    for (unsigned char byte : digest) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
    return hex;
}

// A file of the given apparent size that takes no room on the disk.
void sparseFile(const fs::path& path, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

std::string logText() {
    appLog().flush();
    return readFile(appLog().fileURL());
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Anyone who can write to the shared folder can put a huge file in it: it is skipped with one
// warning, however many passes meet it, and the other machines' pins still arrive.
TEST_F(PinSyncPair, AHugeDeviceFileOrBlobInTheSpaceIsSkippedWithOneWarning) {
    const std::string png = test::pngImage(3, 2, 7);
    a.history->addPinnedText("from a", std::nullopt);
    a.pinImage(png);
    a.engine->join(picked.path());
    b.engine->join(picked.path());
    a.engine->passNow();
    const fs::path devices = spaceOf(picked) / "devices";
    sparseFile(devices / "huge.json", off_t(1) << 40);
    // A's image blob grows past any image the history keeps.
    const fs::path blob = spaceOf(picked) / "blobs" / sha256Hex(png);
    ASSERT_TRUE(fs::exists(blob));
    sparseFile(blob, off_t(PinSync::maxDeviceFileBytes) * 4);

    b.engine->passNow();
    b.engine->passNow();
    EXPECT_EQ(pinTexts(*b.history), (std::vector<std::string>{"from a"}));
    const std::string log = logText();
    EXPECT_EQ(occurrences(log, "[WARN] pin sync: skipped " + (devices / "huge.json").string() +
                                   ": it is larger than 52428800 bytes"), 1u) << log;
    EXPECT_EQ(occurrences(log, "[WARN] pin sync: skipped " + blob.string() + ": it is larger than 104857600 bytes"), 1u)
        << log;
}

TEST(PinSyncBlobs, OnlyPlainNamesWithMatchingBytesAreRead) {
    TempDir space;
    const fs::path blobs = space / "blobs";
    const std::string bytes = "image bytes";
    const std::string name = sha256Hex(bytes);
    fs::create_directories(blobs);
    test::writeFile(blobs / name, bytes);
    test::writeFile(blobs / sha256Hex("other"), "altered");
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper(c));
    test::writeFile(blobs / upper, bytes);
    test::writeFile(space / "outside", bytes);
    struct Case {
        std::string type;
        std::string name;
        bool readable;
    };
    for (const Case& c : {Case{"public.png", name, true}, Case{"a/b", name, false}, Case{"..", name, false},
                          Case{"public.png", "../outside", false}, Case{"public.png", upper, false},
                          Case{"public.png", sha256Hex("other"), false}, Case{"public.png", sha256Hex("gone"), false}}) {
        SCOPED_TRACE(c.type + " " + c.name);
        PinSyncRecord record;
        record.kind = "image";
        record.types = std::map<std::string, std::string>{{c.type, c.name}};
        auto read = PinSync::representations(record, blobs);
        EXPECT_EQ(read.has_value(), c.readable);
        if (read) {
            EXPECT_EQ(*read, (std::vector<ContentID::Representation>{{c.type, bytes}}));
        }
    }
    EXPECT_FALSE(PinSync::representations(PinSyncRecord{}, blobs));
}

TEST(PinSyncEngine, ABurstOfTriggersGivesOnePassAfterTheLast) {
    TempDir picked;
    PinSyncMachine m("machine");
    EXPECT_FALSE(m.watchers.isWatching(spaceOf(picked) / "devices"));
    m.engine->join(picked.path());
    EXPECT_TRUE(m.watchers.isWatching(spaceOf(picked) / "devices"));
    m.history->addPinnedText("one", std::nullopt);
    ASSERT_TRUE(m.watchers.fire(spaceOf(picked) / "devices"));
    m.engine->applicationDidBecomeActive();

    std::vector<PinSync::Delay> delays;
    auto timers = m.takeTimers();
    for (auto& timer : timers) delays.push_back(timer.delay);
    ASSERT_THAT(delays, testing::ElementsAre(PinSync::periodicInterval, PinSync::startDelay, PinSync::triggerDelay,
                                             PinSync::triggerDelay, PinSync::triggerDelay));
    for (size_t i = 1; i < timers.size(); ++i) timers[i].work();
    m.mainQueue.runPending();
    EXPECT_EQ(m.statuses.size(), 1u);  // only the last request ran a pass

    m.engine->leave();
    m.engine->passNow();  // lets the retired write finish
    m.mainQueue.runPending();
    EXPECT_EQ(m.statuses.back(), "");
    EXPECT_FALSE(m.settings.folderPath());
    EXPECT_FALSE(m.watchers.isWatching(spaceOf(picked) / "devices"));
    auto retired = PinSyncDeviceFile::decode(readFile(spaceOf(picked) / "devices" / (m.settings.deviceId() + ".json")));
    ASSERT_TRUE(retired);
    EXPECT_TRUE(retired->retired);
    EXPECT_TRUE(retired->pins.empty());
    // Stopped: the periodic timer no longer asks for passes.
    timers[0].work();
    for (auto& timer : m.takeTimers()) timer.work();
    m.mainQueue.runPending();
    EXPECT_EQ(m.statuses.size(), 2u);
    m.mainQueue.runPending();
    EXPECT_EQ(m.statuses.back(), "");
}

TEST(PinSyncEngine, ADevicesFolderThatCannotBeMadeReportsTheFolderError) {
    TempDir picked;
    PinSyncMachine m("machine");
    m.settings.setFolderPath((picked / "space").string());
    fs::create_directories(picked / "space");
    test::writeFile(picked / "space" / "devices", "a file, not a folder");
    m.history->addPinnedText("one", std::nullopt);
    m.engine->passNow();
    m.mainQueue.runPending();
    ASSERT_EQ(m.statuses.size(), 1u);
    EXPECT_EQ(m.statuses[0], L10n::localized("settings.pins.sync.error.folder"));
    EXPECT_FALSE(fs::exists(picked / "space" / "space.json"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
