/*
 * Drives the clipboard watcher by hand and checks which copies become history rows, and under
 * which application. A copy changes the fake pasteboard; a poll, called directly or run from the
 * main queue after a change notice, compares the change count, applies the pause, markers and
 * ignore list, and hands a row to the history, which the tests read back newest first. A program's
 * own write is recognised by an announcement that must come after the write and before the poll
 * that sees it. Settings changed between copies take effect at the next poll.
 */
#include "tebrin/History/PasteboardWatcherTestSupport.h"

#include "TebrinAPI/History/ContentID.h"
#include "tebrin/History/MachineIdentity.h"

#include <future>
#include <regex>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using test::WatcherTest;
using OwnWrite = PasteboardWatcher::OwnWrite;

// A row without text appears as its kind in angle brackets, so an unexpected image or file row
// still breaks a comparison instead of vanishing from the list.
std::vector<std::string> texts(const std::vector<ClipEntry>& rows) {
    std::vector<std::string> result;
    for (const ClipEntry& row : rows) result.push_back(row.text.value_or("<" + row.kind.str() + ">"));
    return result;
}

TEST_F(WatcherTest, ACopyBecomesATextRowOfItsSource) {
    // The fraction is cut, not rounded, to milliseconds: 1700000000.9876 s is 1700000000987.6 ms
    // and must be stored as 1700000000987.
    clock.wall = 1700000000.9876;
    copyText("hello");
    watcher->poll();
    auto recorded = rows();
    ASSERT_EQ(recorded.size(), 1u);
    // A copy, not a reference: the list is replaced further down, and the uid of the first reading
    // is still compared after that.
    const ClipEntry row = recorded[0];
    EXPECT_EQ(row.kind, "text");
    EXPECT_EQ(row.tsms, 1700000000987);
    EXPECT_EQ(row.cid, ContentID::text("hello"));
    EXPECT_EQ(row.owner, MachineIdentity::owner());
    EXPECT_EQ(row.text, "hello");
    EXPECT_EQ(row.app, "Editor");
    EXPECT_EQ(row.bundleId, "org.example.Editor");
    EXPECT_TRUE(std::regex_match(row.uid.str(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")));
    EXPECT_EQ(row.files, std::nullopt);
    EXPECT_EQ(row.types, std::nullopt);

    // Nothing changed: nothing new. The same text again merges into the row.
    watcher->poll();
    // The pasteboard does change here, unlike before the previous poll, so the merge is decided by
    // equal content: the count goes to 2 and the uid stays.
    copyText("hello");
    watcher->poll();
    recorded = rows();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].copyCount, 2);
    EXPECT_EQ(recorded[0].uid, row.uid);
}

TEST_F(WatcherTest, WhatWasThereAtTheStartAndChangesBetweenPollsAreNotRecordedApart) {
    copyText("before the watcher");
    // Built after the copy, so the watcher takes the present change count as its starting point
    // and its first poll finds nothing new.
    watcher = std::make_unique<PasteboardWatcher>(
        *history, pasteboard, PasteboardWatcher::Services{frontmost, mainQueue, *ocr, &clock, blobs()});
    watcher->poll();
    EXPECT_TRUE(rows().empty());

    // Three writes before one poll leave just the last content to read, so "first" and "second"
    // cannot appear.
    copyText("first");
    copyText("second");
    copyText("third");
    watcher->poll();
    EXPECT_EQ(texts(rows()), std::vector<std::string>{"third"});

    // No application in front, and copies without any content, are no trouble.
    frontmost.set(std::nullopt);
    copy({{"text/x-other", "x"}});
    watcher->poll();
    copyText("");
    watcher->poll();
    copyText("anonymous");
    watcher->poll();
    auto recorded = rows();
    // Neither the unknown type nor the empty text left a row, not even a bracketed one. The copy
    // without a front application is kept, with name and identifier absent rather than empty.
    ASSERT_EQ(texts(recorded), (std::vector<std::string>{"anonymous", "third"}));
    EXPECT_EQ(recorded[0].app, std::nullopt);
    EXPECT_EQ(recorded[0].bundleId, std::nullopt);
}

// Copies made while the history writes a large file are each recorded: the watcher hands every
// row over without waiting for the write, and the next write holds them all.
TEST_F(WatcherTest, CopiesMadeWhileALongWriteRunsAreAllRecorded) {
    copyText("first");
    pollAndSettle();
    test::FlushRecorder flushes;
    // The hold has to be in place before "second" is polled, since the write started by that poll
    // is the one that must hang.
    flushes.hold();
    copyText("second");
    // Polling runs on its own thread so that a watcher stuck behind the held write shows up as a
    // timeout here instead of hanging the test.
    auto polled = std::async(std::launch::async, [&] {
        watcher->poll();  // its write is held
        for (int i = 0; i < 20; ++i) {
            copyText("quick " + std::to_string(i));
            watcher->poll();
        }
    });
    const bool watching = polled.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Released before waiting without limit, and before the check: if the watcher did block, the
    // thread could not finish until the write is let go.
    flushes.release();
    polled.wait();
    EXPECT_TRUE(watching) << "the watcher waited for the write";
    std::vector<std::string> recorded = texts(rows());
    // Both lists are sorted as strings, where "quick 10" comes before "quick 2", so the comparison
    // covers the 22 texts and not their order.
    std::sort(recorded.begin(), recorded.end());
    std::vector<std::string> expected = {"first", "second"};
    for (int i = 0; i < 20; ++i) expected.push_back("quick " + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(recorded, expected);
}

TEST_F(WatcherTest, OwnWritesAreKnownByTheirChangeCount) {
    std::vector<std::tuple<std::string, int64_t, OwnWrite>> told;
    // The listener refers to a local of this test. It is static to the watcher class, so it must
    // be cleared before anything announces a write in a later test; TearDown does that.
    PasteboardWatcher::setOnOwnWrite([&](const std::string& name, int64_t count, OwnWrite kind) {
        told.emplace_back(name, count, kind);
    });

    // The clipboard put back after a paste is not recorded.
    copyText("restored");
    // The announcement takes the pasteboard's change count as it is now, so it has to follow the
    // write it describes.
    PasteboardWatcher::noteOwnWrite(pasteboard, OwnWrite::restore);
    watcher->poll();
    EXPECT_TRUE(rows().empty());

    // A dictation is ours whatever is in front.
    copyText("dictated");
    PasteboardWatcher::noteOwnWrite(pasteboard, OwnWrite::dictation);
    watcher->poll();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].app, "Varnoli");
    EXPECT_EQ(rows()[0].bundleId, "jp.varnoli.app");

    // A copy in one of our own windows, announced or not, is told apart from dictation.
    frontmost.set(FrontApplication{"Varnoli", "jp.varnoli.app", 1});
    copyText("popup copy");
    PasteboardWatcher::noteOwnWrite(pasteboard, OwnWrite::copy);
    watcher->poll();
    copyText("typed in our window");
    watcher->poll();
    auto recorded = rows();
    ASSERT_EQ(recorded.size(), 3u);
    // Newest first: index 0 is the unannounced copy, known as ours by the front application alone,
    // and index 1 the announced one.
    EXPECT_EQ(recorded[0].bundleId, "jp.varnoli.app.window");
    EXPECT_EQ(recorded[1].bundleId, "jp.varnoli.app.window");
    EXPECT_EQ(recorded[0].app, "Varnoli");

    // An announcement older than the content is dropped without effect: the copy is foreign.
    frontmost.set(FrontApplication{"Editor", "org.example.Editor", 4242});
    copyText("ours");
    PasteboardWatcher::noteOwnWrite(pasteboard, OwnWrite::restore);
    copyText("theirs");
    // The announcement carries the count of "ours", but the poll finds the higher count of
    // "theirs", so the restore mark must not suppress it.
    watcher->poll();
    EXPECT_EQ(rows()[0].text, "theirs");
    EXPECT_EQ(rows()[0].bundleId, "org.example.Editor");

    // The listener hears of the four announcements, including the restore that matched no poll.
    // The dictation was the second write to this pasteboard, hence count 2.
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[1], std::make_tuple(std::string("general"), int64_t(2), OwnWrite::dictation));
}

// A watcher whose timer would first poll in an hour: only the change notice can bring a copy in.
TEST_F(WatcherTest, TheChangeNoticeAloneRecordsACopyWithEveryRuleKept) {
    watcher = std::make_unique<PasteboardWatcher>(
        *history, pasteboard,
        PasteboardWatcher::Services{frontmost, mainQueue, *ocr, &clock, blobs(), std::chrono::hours(1)});
    // Construction alone does not subscribe to changes; start() does.
    EXPECT_FALSE(pasteboard.hasOnChange());
    watcher->start();
    ASSERT_TRUE(pasteboard.hasOnChange());

    copyText("noticed");
    EXPECT_EQ(mainQueue.runPending(), 1);
    EXPECT_EQ(texts(rows()), std::vector<std::string>{"noticed"});

    // Notices that come faster than the main thread wait as one poll, which sees the latest copy.
    copyText("first");
    copyText("second");
    // The second notice finds a poll already queued and adds none. That one poll reads "second";
    // "first" is gone from the pasteboard by then.
    EXPECT_EQ(mainQueue.pendingCount(), 1u);
    mainQueue.runPending();
    EXPECT_EQ(texts(rows()), (std::vector<std::string>{"second", "noticed"}));

    // The notice comes from inside our own write, before the writer announces it; the poll still
    // knows the write as ours.
    copyText("put back after a paste");
    // The write has already queued the poll, yet the poll runs only when the queue is driven,
    // which leaves time for the announcement to arrive first.
    PasteboardWatcher::noteOwnWrite(pasteboard, OwnWrite::restore);
    mainQueue.runPending();
    // Concealed content and a pause hold on this path as on the timer's.
    copy({{pasteboard_type::utf8PlainText, "hunter2"}, {pasteboard_type::concealed, ""}});
    mainQueue.runPending();
    settings({{"historyPaused", true}});
    copyText("while paused");
    mainQueue.runPending();
    EXPECT_EQ(texts(rows()), (std::vector<std::string>{"second", "noticed"}));

    // A poll still waiting when the watcher goes does nothing, and later notices reach nobody.
    settings(nlohmann::json::object());
    // The pause is lifted beforehand, so the missing row can be put down to the watcher's end and
    // not to the setting.
    copyText("too late");
    watcher.reset();
    EXPECT_FALSE(pasteboard.hasOnChange());
    // Runs the poll queued before the reset; it must notice that its watcher is gone and not touch
    // it.
    mainQueue.runPending();
    copyText("later still");
    EXPECT_EQ(mainQueue.pendingCount(), 0u);
    EXPECT_EQ(texts(rows()), (std::vector<std::string>{"second", "noticed"}));
}

// Only our own identifier is rewritten, and only when the write is not a dictation: the ".window"
// suffix marks copies made in our windows. A foreign or absent identifier passes through whatever
// the announcement says.
TEST_F(WatcherTest, RecordedBundleIdentifiers) {
    using W = PasteboardWatcher;
    const std::optional<std::string> own = "jp.varnoli.app", other = "org.example.Editor", none;
    EXPECT_EQ(W::recordedBundleId(own, std::nullopt), "jp.varnoli.app.window");
    EXPECT_EQ(W::recordedBundleId(own, OwnWrite::copy), "jp.varnoli.app.window");
    EXPECT_EQ(W::recordedBundleId(own, OwnWrite::restore), "jp.varnoli.app.window");
    EXPECT_EQ(W::recordedBundleId(own, OwnWrite::dictation), "jp.varnoli.app");
    EXPECT_EQ(W::recordedBundleId(other, std::nullopt), other);
    EXPECT_EQ(W::recordedBundleId(none, OwnWrite::copy), none);
}

TEST_F(WatcherTest, PausedRecordsNothingNotEvenOwnWrites) {
    settings({{"historyPaused", true}});
    copyText("foreign");
    watcher->poll();
    copyText("dictated");
    PasteboardWatcher::noteOwnWrite(pasteboard, OwnWrite::dictation);
    watcher->poll();
    EXPECT_TRUE(rows().empty());
    // Without the one-copy skip, a foreign copy does not end the pause.
    EXPECT_TRUE(Config::current().historyPaused);
}

TEST_F(WatcherTest, TheOneCopySkipEndsWithTheFirstForeignCopy) {
    test::ScopedEnv debug("TEBRIN_DEBUG", "1");
    settings({{"historyPaused", true}, {"historySkipNext", true}});
    int resumed = 0;
    watcher->onAutoResume = [&] { ++resumed; };

    // None of the three kinds of own write may use up the skip, so the stored settings stay
    // untouched and no resume is reported.
    for (OwnWrite kind : {OwnWrite::copy, OwnWrite::dictation, OwnWrite::restore}) {
        copyText("own");
        PasteboardWatcher::noteOwnWrite(pasteboard, kind);
        watcher->poll();
    }
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(domain.stored(), (nlohmann::json{{"historyPaused", true}, {"historySkipNext", true}}));

    copyText("skipped");
    watcher->poll();
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(rows().empty());
    // Both keys are removed from the store, not set to false, and the skipped copy itself leaves
    // no row.
    EXPECT_FALSE(domain.stored().contains("historyPaused"));
    EXPECT_FALSE(domain.stored().contains("historySkipNext"));

    copyText("recorded");
    watcher->poll();
    EXPECT_EQ(texts(rows()), std::vector<std::string>{"recorded"});
    EXPECT_EQ(resumed, 1);
    auto debugLines = domain.newMessages("DEBUG");
    // Two lines, from the copy and the dictation; the restore is reported by its own message,
    // counted next.
    EXPECT_EQ(std::count(debugLines.begin(), debugLines.end(), "pasteboard: own write, the one-copy skip stays armed"), 2);
    EXPECT_EQ(std::count(debugLines.begin(), debugLines.end(),
                         "pasteboard: the clipboard put back after a paste, not recorded"), 1);
}

TEST_F(WatcherTest, ContentMarkedSecretTransientOrGeneratedIsNeverRecorded) {
    for (const char* marker : {pasteboard_type::concealed, pasteboard_type::transient, pasteboard_type::autoGenerated}) {
        // Text and image travel together, so a marker that stopped only one of them would still
        // leave a row or a blob. The marker counts by its presence, as its data is empty.
        copy({{pasteboard_type::utf8PlainText, "secret"}, {pasteboard_type::png, test::pngImage(4, 4)}, {marker, ""}});
        pollAndSettle();
        EXPECT_TRUE(rows().empty()) << marker;
    }
    // Also when the marker sits on another item than the content.
    pasteboard.write({PasteboardItem{{{pasteboard_type::utf8PlainText, "secret"}}},
                      PasteboardItem{{{pasteboard_type::concealed, ""}}}});
    pollAndSettle();
    EXPECT_TRUE(rows().empty());
    // Checked after background work has settled: not even the folder for images may have been
    // created.
    EXPECT_FALSE(std::filesystem::exists(blobs()));
}

TEST_F(WatcherTest, IgnoredApplicationsInBothModes) {
    test::ScopedEnv debug("TEBRIN_DEBUG", "1");
    struct Case {
        bool exceptListed;
        std::optional<std::string> front;
        bool recorded;
    };
    const Case cases[] = {
        {false, "org.example.Listed", false}, {false, "org.example.Other", true}, {false, std::nullopt, true},
        {false, "", true},
        {true, "org.example.Listed", true},   {true, "org.example.Other", false}, {true, std::nullopt, false},
        {true, "ORG.EXAMPLE.LISTED", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        settings({{"ignoredApps", {"org.example.Listed"}}, {"ignoreAllAppsExceptListed", c.exceptListed}});
        frontmost.set(FrontApplication{"App", c.front, std::nullopt});
        // A new number for each case keeps the texts distinct, so a row from an earlier case
        // cannot be taken for this one.
        std::string text = "copy " + std::to_string(n++);
        copyText(text);
        watcher->poll();
        bool found = !rows().empty() && rows()[0].text == text;
        EXPECT_EQ(found, c.recorded) << c.exceptListed << " " << c.front.value_or("<none>");
    }
    auto debugLines = domain.newMessages("DEBUG");
    // The unknown source comes from the case without an identifier while only listed applications
    // are recorded. With the plain ignore list the same source is recorded. Upper case does not
    // match the listed identifier.
    EXPECT_NE(std::find(debugLines.begin(), debugLines.end(), "ignored copy from <unknown>"), debugLines.end());
    EXPECT_NE(std::find(debugLines.begin(), debugLines.end(), "ignored copy from org.example.Listed"), debugLines.end());
}

TEST_F(WatcherTest, OurOwnWindowsAreIgnoredByOurOwnIdentifier) {
    frontmost.set(FrontApplication{"Varnoli", "jp.varnoli.app", 1});
    // The list is matched against the front application's identifier, before the ".window" suffix
    // is added, so listing the suffixed form ignores nothing.
    settings({{"ignoredApps", {"jp.varnoli.app.window"}}});
    copyText("kept");
    watcher->poll();
    settings({{"ignoredApps", {"jp.varnoli.app"}}});
    copyText("ignored");
    watcher->poll();
    EXPECT_EQ(texts(rows()), std::vector<std::string>{"kept"});
}

TEST_F(WatcherTest, TextThatIsNoUTF8IsKeptAsTheRowShowsIt) {
    // 0xE9 opens a three-byte UTF-8 sequence, but "!" cannot continue it, so that byte alone
    // becomes U+FFFD (EF BF BD). The content identifier is computed from the repaired text,
    // matching what the row shows.
    copyText("caf\xE9!");
    watcher->poll();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].text, "caf\xEF\xBF\xBD!");
    EXPECT_EQ(rows()[0].cid, ContentID::text("caf\xEF\xBF\xBD!"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
