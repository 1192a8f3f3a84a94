#include "tebrin/Popup/PasteAction.h"

#include "Platform/fake/FakeFrontmostApplication.h"
#include "Platform/fake/FakeKeyEvents.h"
#include "Platform/fake/FakePasteboard.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/TestSupport.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/PasteboardWatcher.h"
#include "tebrin/Input/PasteStrategy.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Failure = PasteAction::Failure;

constexpr uint32_t command = 0x100, shift = 0x200;

ClipEntry textRow(std::string text) {
    ClipEntry row;
    row.kind = "text";
    row.cid = ContentID::text(text);
    row.text = std::move(text);
    return row;
}

class PasteActionTest : public ::testing::Test {
protected:
    PasteActionTest() {
        PasteboardWatcher::setOnOwnWrite([this](const std::string&, int64_t count, PasteboardWatcher::OwnWrite) {
            announced.push_back(count);
        });
        frontmost.set(FrontApplication{"Editor", "org.example.Editor", 4242, 77, "Gedit"});
    }
    ~PasteActionTest() override { PasteboardWatcher::setOnOwnWrite({}); }

    // Runs the delayed steps as the main queue would, 10 ms at a time.
    void runFor(std::chrono::milliseconds duration) {
        for (auto passed = 0ms; passed < duration; passed += 10ms) {
            main.advance(10ms);
            main.runPending();
        }
    }

    test::TempDir dir;
    FakePasteboard pasteboard;
    FakeFrontmostApplication frontmost;
    FakeKeyEvents keys;
    ManualMainQueue main;
    bool autoPaste = true;
    std::map<std::string, std::string> strategies;
    std::vector<std::string> alerts;
    int hints = 0;
    std::vector<int64_t> announced;
    PasteAction::Services services{pasteboard,
                                   dir.path() / "blobs",
                                   frontmost,
                                   keys,
                                   main,
                                   [this] { return autoPaste; },
                                   [this] { return strategies; },
                                   {},
                                   [this](const std::string& title, const std::string& body) { alerts.push_back(title + ": " + body); },
                                   [this] { ++hints; },
                                   {}};
};

TEST(PasteStrategy, ResolvesTheUsersEntryThenTheBuiltInTable) {
    const std::map<std::string, std::string> user{{"com.microsoft.rdc.macos", "normal"}, {"org.example.viewer", "Normal"}};
    struct Case {
        std::optional<std::string> identifier;
        std::map<std::string, std::string> table;
        PasteStrategy expected;
    };
    const std::vector<Case> cases{
        {"com.microsoft.rdc.macos", {}, PasteStrategy::bracket},
        {"com.microsoft.rdc.macos", user, PasteStrategy::normal},
        {"com.microsoft.rdc.macos", {{"com.microsoft.rdc.macos", "Normal"}}, PasteStrategy::bracket},
        {"com.apple.ScreenSharing", {}, PasteStrategy::copyResync},
        {"RustDesk", {}, PasteStrategy::copyOnly},
        {"org.example.viewer", user, PasteStrategy::normal},
        {"org.example.viewer", {{"org.example.viewer", "copyOnly"}}, PasteStrategy::copyOnly},
        {std::nullopt, user, PasteStrategy::normal},
        {"", user, PasteStrategy::normal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PasteStrategies::resolve(c.identifier, c.table), c.expected) << c.identifier.value_or("(none)");
    EXPECT_TRUE(PasteStrategies::isTerminal("XTerm"));
    EXPECT_TRUE(PasteStrategies::isTerminal("Gnome-terminal"));
    EXPECT_FALSE(PasteStrategies::isTerminal("Gedit"));
}

TEST_F(PasteActionTest, APastedTextIsWrittenAnnouncedAndTypedAfterTheDelay) {
    PasteAction::perform(textRow("hello"), services);
    EXPECT_EQ(pasteboard.string(), "hello");
    EXPECT_EQ(announced, (std::vector<int64_t>{pasteboard.changeCount()}));
    runFor(140ms);
    EXPECT_TRUE(keys.posted.empty());
    runFor(20ms);
    EXPECT_EQ(keys.posted, (std::vector<KeyStroke>{{9, true, command}, {9, false, command}}));
}

TEST_F(PasteActionTest, StrategiesDecideTheKeystrokes) {
    struct Case {
        FrontApplication front;
        std::vector<KeyStroke> expected;
    };
    const std::vector<Case> cases{
        // The modifier as a key of its own around V; only its key-up carries no flag.
        {{"RDC", "com.microsoft.rdc.macos", 1, 5},
         {{55, true, command}, {9, true, command}, {9, false, command}, {55, false, 0}}},
        {{"Term", "org.example.term", 2, 6, "XTerm"}, {{9, true, command | shift}, {9, false, command | shift}}},
        {{"RustDesk", "rustdesk", 3, 7}, {}},
        {{"Sharing", "com.apple.ScreenSharing", 4, 8}, {}},
    };
    for (const Case& c : cases) {
        keys.posted.clear();
        frontmost.set(c.front);
        PasteAction::selectText("x", true, services);
        runFor(300ms);
        EXPECT_EQ(keys.posted, c.expected) << *c.front.identifier;
    }
}

TEST_F(PasteActionTest, ImageRowsPutBackTheRepresentationsThatCanStillBeRead) {
    ClipEntry image;
    image.kind = "image";
    image.cid = "sha256:" + std::string(64, 'a');
    image.types = std::vector<std::string>{"public.png", "public.tiff", "public.jpeg"};
    const fs::path folder = dir.path() / "blobs" / ContentID::shortId(image.cid);
    fs::create_directories(folder);
    test::writeFile(folder / "public.jpeg", "JPEG");
    test::writeFile(folder / "public.png", "PNG");
    autoPaste = false;
    PasteAction::perform(image, services);
    ASSERT_EQ(pasteboard.items().size(), 1u);
    EXPECT_EQ(pasteboard.items()[0].dataByType, (std::map<std::string, std::string>{{"public.png", "PNG"}, {"public.jpeg", "JPEG"}}));

    pasteboard.write({{{{"public.utf8-plain-text", "before"}}}});
    fs::remove_all(folder);
    PasteAction::perform(image, services);
    EXPECT_EQ(pasteboard.string(), "before");
    EXPECT_EQ(alerts, (std::vector<std::string>{"Varnoli: " + L10n::localized("alert.imageMissing.body")}));
}

TEST_F(PasteActionTest, FileRowsKeepTheFilesThatStillExist) {
    ClipEntry files;
    files.kind = "file";
    files.files = std::vector<ClipEntry::FileElement>{};
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        files.files->push_back({name, std::nullopt, std::nullopt, (dir.path() / name).string()});
    test::writeFile(dir.path() / "b.txt", "b");
    EXPECT_EQ(PasteAction::writeLocalOnly(files, pasteboard, dir.path()), std::nullopt);
    EXPECT_EQ(pasteboard.filePaths(), (std::vector<std::string>{(dir.path() / "b.txt").string()}));

    fs::remove(dir.path() / "b.txt");
    auto failure = PasteAction::copyOnlyWithoutAlert(files, pasteboard, dir.path());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, Failure::Kind::filesMissing);
    EXPECT_EQ(failure->name, "a.txt");
}

TEST_F(PasteActionTest, NothingIsTypedWithAutoPasteOffAndEphemeralRowsAreNeverWritten) {
    autoPaste = false;
    PasteAction::perform(textRow("quiet"), services);
    runFor(500ms);
    EXPECT_EQ(pasteboard.string(), "quiet");
    EXPECT_TRUE(keys.posted.empty());

    ClipEntry placeholder = textRow("remote");
    placeholder.ephemeral = true;
    PasteAction::perform(placeholder, services);
    PasteAction::copyOnly(placeholder, services);
    EXPECT_EQ(pasteboard.string(), "quiet");
    EXPECT_EQ(alerts.size(), 2u);
}

TEST_F(PasteActionTest, AStickyNoteWithTheKeyboardFirstGivesItBack) {
    std::optional<PasteAction::OwnKeyWindow> keyWindow = PasteAction::OwnKeyWindow{"jp.varnoli.stickyNote", "StickyNotePanel"};
    services.ownKeyWindow = [&] { return keyWindow; };
    // The note lets go once the editor is active again.
    Subscription watching = frontmost.observeActivations([&](const FrontApplication&) { keyWindow.reset(); });
    PasteAction::sendCmdV(services);
    EXPECT_TRUE(keys.posted.empty());
    runFor(100ms);
    EXPECT_EQ(keys.posted.size(), 2u);

    // A note that still holds the keyboard after the release gets nothing typed.
    keys.posted.clear();
    keyWindow = PasteAction::OwnKeyWindow{"jp.varnoli.stickyNote", "StickyNotePanel"};
    watching.cancel();
    PasteAction::sendCmdV(services);
    runFor(200ms);
    EXPECT_TRUE(keys.posted.empty());

    // With only ourselves in front, nothing at all.
    frontmost.set(FrontApplication{"Varnoli", "jp.varnoli.app", int(::getpid())});
    PasteAction::sendCmdV(services);
    runFor(200ms);
    EXPECT_TRUE(keys.posted.empty());
}

TEST_F(PasteActionTest, WithoutSyntheticKeysTheHintShowsOncePerRun) {
    keys.isAvailable = false;
    PasteAction::selectText("a", true, services);
    PasteAction::selectText("b", true, services);
    runFor(300ms);
    EXPECT_EQ(hints, 1);
    EXPECT_EQ(pasteboard.string(), "b");
}

TEST_F(PasteActionTest, FocusGoesBackOnlyToAnotherLiveApplication) {
    FrontApplication ourselves{"Varnoli", "jp.varnoli.app", int(::getpid()), 77};
    FrontApplication gone{"Gone", "org.example.Gone", 999999, 78};
    FrontApplication other{"Other", "org.example.Other", 1, 79};
    frontmost.set(std::nullopt);
    PasteAction::returnFocus(ourselves, services);
    PasteAction::returnFocus(gone, services);
    PasteAction::returnFocus(std::nullopt, services);
    runFor(100ms);
    EXPECT_EQ(frontmost.current(), std::nullopt);
    PasteAction::returnFocus(other, services);
    runFor(40ms);
    EXPECT_EQ(frontmost.current(), std::nullopt);
    runFor(20ms);
    EXPECT_EQ(frontmost.current(), other);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
