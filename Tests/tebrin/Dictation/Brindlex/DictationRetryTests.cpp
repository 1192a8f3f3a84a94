#include "Platform/fake/ManualMainQueue.h"
#include "Support/TestSupport.h"
#include "tebrin/Dictation/Brindlex/DictationRetryMenuItems.h"
#include "tebrin/Dictation/Brindlex/DictationRetryQueue.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Result = DictationRetryQueue::ResendResult;
using Kind = Result::Kind;
using testing::ElementsAre;
using testing::HasSubstr;

DictationRetryItem item(const std::string& id, double createdAt, std::optional<std::string> failure = std::nullopt) {
    return DictationRetryItem{id, createdAt, "/kept/" + id + ".wav", std::move(failure)};
}

std::vector<std::string> ids(DictationRetryQueue& queue) {
    std::lock_guard guard(queue.lock);
    std::vector<std::string> listed;
    for (const DictationRetryItem& kept : queue.readAll()) listed.push_back(kept.id + (kept.terminalFailure ? "!" : ""));
    return listed;
}

// Sends by a table of answers; records which items reached the sender.
struct ScriptedSender {
    std::map<std::string, Result> answers;
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();
    DictationRetryQueue::Sender sender() {
        return [answers = answers, asked = asked](const DictationRetryItem& kept) {
            asked->push_back(kept.id);
            return answers.at(kept.id);
        };
    }
};

TEST(DictationRetryQueue, KeepsItemsOldestFirstAndCountsThoseThatCanBeSentAgain) {
    DictationRetryQueue queue;
    int changes = 0;
    Subscription watching = queue.didChange.observe([&] { ++changes; });
    queue.enqueue(item("late", 30));
    queue.enqueue(item("refused", 10, "bad audio"));
    queue.enqueue(item("early", 20));
    EXPECT_THAT(ids(queue), ElementsAre("refused!", "early", "late"));
    EXPECT_EQ(queue.resendableCount(), 2);
    EXPECT_EQ(changes, 3);
}

// Each answer settles its item: sent and silent ones leave, a refusal stays marked, the rest stays
// kept; an item failed for good, a missing one and one given twice are skipped without sending.
TEST(DictationRetryQueue, ResendSettlesEachItemByItsAnswerAndReportsOnTheMainQueue) {
    DictationRetryQueue queue;
    for (const char* id : {"a", "b", "c", "d"}) queue.enqueue(item(id, id[0]));
    queue.enqueue(item("e", 'e', "refused before"));
    ScriptedSender script;
    script.answers = {{"a", {Kind::sent, "", "hello"}},
                      {"b", {Kind::nothingHeard, "", ""}},
                      {"c", {Kind::stillKept, "", ""}},
                      {"d", {Kind::failedPermanently, "", ""}}};
    int changes = 0;
    Subscription watching = queue.didChange.observe([&] { ++changes; });
    ManualMainQueue main;
    std::vector<Result> reported;
    bool finished = false;
    queue.resendAll({"a", "b", "c", "d", "e", "gone", "a"}, main, script.sender(),
                    [&](const Result& result) { reported.push_back(result); }, [&] { finished = true; });
    ASSERT_TRUE(main.runUntil([&] { return finished; }, std::chrono::seconds(5)));

    EXPECT_THAT(*script.asked, ElementsAre("a", "b", "c", "d"));
    EXPECT_THAT(reported, ElementsAre(Result{Kind::sent, "a", "hello"}, Result{Kind::nothingHeard, "b", ""},
                                      Result{Kind::stillKept, "c", ""}, Result{Kind::failedPermanently, "d", ""},
                                      Result{Kind::skipped, "e", ""}, Result{Kind::skipped, "gone", ""},
                                      Result{Kind::skipped, "a", ""}));
    EXPECT_THAT(ids(queue), ElementsAre("c", "d!", "e!"));
    EXPECT_EQ(queue.resendableCount(), 1);
    EXPECT_EQ(changes, 3);  // a and b removed, d marked
}

TEST(DictationRetryQueue, DiscardLeavesTheItemBeingSentAndTheDefaultSenderKeepsIt) {
    DictationRetryQueue queue;
    queue.enqueue(item("sending", 1));
    queue.enqueue(item("idle", 2));
    std::promise<void> reached, release;
    std::shared_future<void> released = release.get_future().share();
    ManualMainQueue main;
    bool finished = false;
    queue.resendAll({"sending"}, main,
                    [&reached, released](const DictationRetryItem& kept) {
                        reached.set_value();
                        released.wait();
                        return DictationRetryQueue::unavailableSender(kept);
                    },
                    {}, [&] { finished = true; });
    reached.get_future().wait();
    queue.discardAll();
    EXPECT_THAT(ids(queue), ElementsAre("sending"));
    release.set_value();
    ASSERT_TRUE(main.runUntil([&] { return finished; }, std::chrono::seconds(5)));
    EXPECT_THAT(ids(queue), ElementsAre("sending"));
    appLog().flush();
    const std::string log = test::readFile(appLog().fileURL());
    EXPECT_THAT(log, HasSubstr("varnoli-server: discarded 1 kept dictation(s)"));
    EXPECT_THAT(log, HasSubstr("varnoli-server: the dictation service is not available in this build — sending stays kept"));
}

struct RowsCase {
    int pending, resendable;
    bool signIn;
    bool pendingShown, sendEnabled, signInShown;
};

TEST(DictationRetryMenuItems, RowsFollowTheQueueAndTheSignIn) {
    const RowsCase cases[] = {
        {0, 0, false, false, false, false},
        {2, 1, false, true, true, false},
        {1, 0, false, true, false, false},  // only refused items: nothing to send again
        {0, 0, true, false, false, true},
    };
    for (const RowsCase& c : cases) {
        DictationRetryMenuItems items;
        items.pendingCount = [&] { return c.pending; };
        items.resendableCount = [&] { return c.resendable; };
        items.needsSignIn = [&] { return c.signIn; };
        std::vector<StatusMenuRow> rows(2);
        EXPECT_EQ(items.buildMenuItems(rows, 1), 4);
        ASSERT_EQ(rows.size(), 6u);
        const std::string where = "pending " + std::to_string(c.pending) + " sign-in " + std::to_string(c.signIn);
        EXPECT_EQ(rows[1].id, DictationRetryMenuItems::pendingRowId);
        EXPECT_EQ(rows[1].visible, c.pendingShown) << where;
        EXPECT_EQ(rows[2].visible, c.pendingShown) << where;
        EXPECT_EQ(rows[2].enabled, c.sendEnabled) << where;
        EXPECT_EQ(rows[3].visible, c.pendingShown) << where;
        EXPECT_EQ(rows[4].visible, c.signInShown) << where;
        if (c.pendingShown) {
            EXPECT_EQ(rows[1].title, L10n::localized("dictation.retry.menu.pending", {c.pending}));
        }
    }
}

TEST(DictationRetryMenuItems, RowsRunTheirActions) {
    DictationRetryMenuItems items;
    std::vector<std::string> ran;
    items.onSendAgain = [&] { ran.push_back("send"); };
    items.onDiscardAll = [&] { ran.push_back("discard"); };
    items.onSignInAgain = [&] { ran.push_back("signIn"); };
    std::vector<StatusMenuRow> rows;
    items.buildMenuItems(rows, 0);
    for (size_t i = 1; i < rows.size(); ++i) rows[i].action();
    EXPECT_THAT(ran, ElementsAre("send", "discard", "signIn"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
