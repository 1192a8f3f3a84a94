#include "tebrin/Dictation/Insertion/InputSource.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"

#include <gtest/gtest.h>

#include <map>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace TextInserter;

// What a typing sink saw: "u:<units>" for a chunk, "R" / "r" for a Return with / without Shift.
struct TypingLog {
    std::vector<std::string> events;
    int pauses = 0;
    int failAt = -1;  // the event index whose post fails
    TypingSink sink() {
        return {.postUnicode = [this](const std::u16string& chunk) {
                    if (int(events.size()) == failAt) return false;
                    events.push_back("u:" + InsertionText::utf8(chunk));
                    return true;
                },
                .postReturn = [this](bool shift) {
                    if (int(events.size()) == failAt) return false;
                    events.push_back(shift ? "R" : "r");
                    return true;
                },
                .pause = [this] { ++pauses; }};
    }
};

TEST(TextInserterTyping, ChunksLinesAndCounts) {
    struct Case {
        std::string text;
        NewlineKey key;
        std::vector<std::string> events;
        int pauses;
    };
    const std::string twenty(20, 'a');
    const std::string nineteenAndEmoji = std::string(19, 'b') + "😀c";
    const std::vector<Case> cases = {
        {twenty, NewlineKey::shift_return, {"u:" + twenty}, 0},
        {twenty + "z", NewlineKey::shift_return, {"u:" + twenty, "u:z"}, 1},
        // The emoji's high half would be the 20th unit: it travels whole in the next event.
        {nineteenAndEmoji, NewlineKey::shift_return, {"u:" + std::string(19, 'b'), "u:😀c"}, 1},
        {"a\r\nb", NewlineKey::shift_return, {"u:a", "R", "u:b"}, 1},
        {"a\rb", NewlineKey::return_, {"u:a", "r", "u:b"}, 1},
        {"a\nb", NewlineKey::unicode, {"u:a\nb"}, 0},
        {"a\n", NewlineKey::shift_return, {"u:a", "R"}, 1},
        {"\n", NewlineKey::shift_return, {"R"}, 1},
        {"a\n\nb", NewlineKey::shift_return, {"u:a", "R", "R", "u:b"}, 2},
    };
    for (const Case& c : cases) {
        TypingLog log;
        EXPECT_EQ(type(c.text, c.key, false, nullptr, {}, nullptr, log.sink()), TypingOutcome::completed()) << c.text;
        EXPECT_EQ(log.events, c.events) << c.text;
        EXPECT_EQ(log.pauses, c.pauses) << c.text;
    }
}

TEST(TextInserterTyping, StopsAndFailuresCarryTheDeliveredCount) {
    auto cancellation = std::make_shared<Transcriber::Cancellation>();
    cancellation->cancel();
    TypingLog before;
    EXPECT_EQ(type("abc", NewlineKey::shift_return, false, cancellation, {}, nullptr, before.sink()), TypingOutcome::stopped(0));
    EXPECT_TRUE(before.events.empty());

    // The generation goes stale after the first line and its Return were delivered.
    TypingLog stale;
    int asked = 0;
    EXPECT_EQ(type("ab\ncd", NewlineKey::shift_return, false, nullptr, [&] { return ++asked < 3; }, nullptr, stale.sink()),
              TypingOutcome::stopped(2));

    // A stop asked after the last chunk still reports stopped, with the full count.
    TypingLog late;
    asked = 0;
    EXPECT_EQ(type("ab", NewlineKey::shift_return, false, nullptr, [&] { return ++asked < 3; }, nullptr, late.sink()),
              TypingOutcome::stopped(2));

    TypingLog failing;
    failing.failAt = 2;  // the second line's letters
    TypingOutcome failed = type("ab\ncd", NewlineKey::shift_return, false, nullptr, {}, nullptr, failing.sink());
    EXPECT_EQ(failed, TypingOutcome::failed(3));
    EXPECT_EQ(untyped("ab\ncd", NewlineKey::shift_return, failed.typedUTF16), "cd");
}

TEST(TextInserterTyping, UntypedCutsTheNormalisedText) {
    EXPECT_EQ(untyped("ab\r\ncd", NewlineKey::shift_return, 0), "ab\r\ncd");
    EXPECT_EQ(untyped("ab\r\ncd", NewlineKey::shift_return, 3), "cd");
    EXPECT_EQ(untyped("ab\r\ncd", NewlineKey::unicode, 3), "\ncd");
    EXPECT_EQ(untyped("ab", NewlineKey::shift_return, 2), "");
    EXPECT_EQ(untyped("😀x", NewlineKey::shift_return, 1), "\xEF\xBF\xBDx");  // the lone low half
    EXPECT_EQ(newlineKey(" RETURN"), NewlineKey::return_);
    EXPECT_EQ(newlineKey("enter"), NewlineKey::shift_return);
}

// A pasteboard and a target the test moves; every call is logged.
struct PasteWorld {
    ClipboardSnapshot clipboard{{{{{"public.utf8-plain-text", "before"}, {"public.html", "<b>before</b>"}}}}};
    int64_t count = 7;
    uint64_t clock = 0;
    bool front = true;
    std::vector<std::string> events;
    std::function<void()> afterPaste;  // what the world does after each ⌘V
    PasteSink sink() {
        return {.snapshotClipboard = [this] { return clipboard; },
                .writeClipboard = [this](const std::string& text, bool) {
                    clipboard = {{{{{"public.utf8-plain-text", text}}}}};
                    ++count;
                    events.push_back("write:" + text);
                    return true;
                },
                .changeCount = [this] { return count; },
                .postPaste = [this] {
                    events.push_back("V");
                    if (afterPaste) afterPaste();
                    return true;
                },
                .postReturn = [this](bool shift) {
                    events.push_back(shift ? "R" : "r");
                    return true;
                },
                .restoreSnapshot = [this](const ClipboardSnapshot& saved) {
                    clipboard = saved;
                    ++count;
                    events.push_back("restore");
                },
                .settle = [] {},
                .now = [this] { return clock; },
                .waitUntil = [this](uint64_t deadline) {
                    if (deadline > clock) {
                        events.push_back("wait " + std::to_string((deadline - clock) / 1'000'000) + "ms");
                        clock = deadline;
                    }
                },
                .targetIsCurrent = [this] { return front; },
                .mainThreadTurn = [](const std::function<void()>& work) { work(); }};
    }
};

TEST(TextInserterPasting, PutsEveryRepresentationBackAfterTheTargetReadIt) {
    PasteWorld world;
    ClipboardSnapshot before = world.clipboard;
    EXPECT_EQ(paste("hi", NewlineKey::shift_return, nullptr, {}, true, nullptr, world.sink()), TypingOutcome::completed());
    EXPECT_EQ(world.events, (std::vector<std::string>{"write:hi", "V", "wait 500ms", "restore"}));
    EXPECT_EQ(world.clipboard, before);
}

TEST(TextInserterPasting, KeepsTheWholeTranscriptWhenAsked) {
    PasteWorld world;
    EXPECT_EQ(paste("a\n\nb", NewlineKey::shift_return, nullptr, {}, false, nullptr, world.sink()), TypingOutcome::completed());
    // The empty middle line gets its Return but no write and no paste; a line break follows the
    // line before it once the window had its time to take that line.
    EXPECT_EQ(world.events, (std::vector<std::string>{"write:a", "V", "wait 500ms", "R", "R", "write:b", "V",
                                                      "wait 500ms", "write:a\n\nb"}));
}

TEST(TextInserterPasting, SomebodyElsesCopyOrALostTargetStopsThePaste) {
    PasteWorld copied;
    copied.afterPaste = [&] { ++copied.count; };  // the user copies something during the first line
    EXPECT_EQ(paste("ab\ncd", NewlineKey::shift_return, nullptr, {}, true, nullptr, copied.sink()), TypingOutcome::stopped(2));
    EXPECT_EQ(copied.events, (std::vector<std::string>{"write:ab", "V", "wait 500ms"}));

    PasteWorld lost;
    lost.afterPaste = [&] { lost.front = false; };
    ClipboardSnapshot before = lost.clipboard;
    EXPECT_EQ(paste("ab\ncd", NewlineKey::shift_return, nullptr, {}, false, nullptr, lost.sink()), TypingOutcome::stopped(2));
    EXPECT_EQ(lost.clipboard, before) << "the snapshot comes back even without the put-back flag";
}

// The same world where the clipboard's owner sees the target's requests for its content, as on
// X11 (the platform leaves out every other reader's): the target asks when it gets to it, at the
// given milliseconds after each paste key, and gets what the clipboard holds at that moment.
struct ReadingWorld : PasteWorld {
    std::map<int, std::vector<uint64_t>> readsAfterPaste;  // paste number (0 first) -> ms after its key
    std::function<void(uint64_t ms)> at;                   // what else happens as time passes
    int pastes = 0;
    std::vector<std::pair<uint64_t, int>> due;  // when a read comes, in ns, and the paste it answers
    std::map<int, int64_t> readsOf;             // paste number -> its reads so far
    std::vector<std::string> got;               // what each read got
    std::vector<std::string> timeline;
    std::string stamp() const { return "@" + std::to_string(clock / 1'000'000); }
    PasteSink sink() {
        PasteSink sink = PasteWorld::sink();
        auto write = sink.writeClipboard;
        sink.writeClipboard = [this, write](const std::string& text, bool whole) {
            timeline.push_back("write:" + text + stamp());
            return write(text, whole);
        };
        sink.postPaste = [this] {
            timeline.push_back("V" + stamp());
            for (uint64_t ms : readsAfterPaste[pastes]) due.emplace_back(clock + ms * 1'000'000, pastes);
            ++pastes;
            return true;
        };
        auto restore = sink.restoreSnapshot;
        sink.restoreSnapshot = [this, restore](const ClipboardSnapshot& saved) {
            timeline.push_back("restore" + stamp());
            restore(saved);
        };
        sink.waitUntil = [this](uint64_t deadline) {
            while (clock < deadline) {
                clock += 1'000'000;
                if (at) at(clock / 1'000'000);
                std::erase_if(due, [&](const std::pair<uint64_t, int>& read) {
                    if (read.first > clock) return false;
                    ++readsOf[read.second];
                    got.push_back(clipboardText());
                    return true;
                });
            }
        };
        sink.readCount = [this] { return std::optional<int64_t>(readsOf[pastes - 1]); };
        return sink;
    }
    std::string clipboardText() const {
        return clipboard.items.empty() || clipboard.items[0].entries.empty() ? "" : clipboard.items[0].entries[0].second;
    }
};

TEST(TextInserterPasting, TheClipboardComesBackOnlyOnceTheTargetHasReadIt) {
    struct Case {
        std::string name;
        std::string text;
        bool putBack;
        std::map<int, std::vector<uint64_t>> reads;
        TypingOutcome outcome;
        std::vector<std::string> timeline;
        std::vector<std::string> got;  // what the target's reads got
        std::string clipboard;         // "before": the snapshot is back
    };
    const std::vector<Case> cases = {
        {"a target that asks 1 s late gets the text", "hi", true, {{0, {1000}}}, TypingOutcome::completed(),
         {"write:hi@0", "V@0", "restore@2000"}, {"hi"}, "before"},
        // It asks again at its own pace: within milliseconds, if at all.
        {"a target that asks at once gets a moment to ask again", "hi", true, {{0, {5}}}, TypingOutcome::completed(),
         {"write:hi@0", "V@0", "restore@105"}, {"hi"}, "before"},
        {"each line follows as soon as a quick target has taken the one before", "ab\ncd\nef", true,
         {{0, {5}}, {1, {5}}, {2, {5}}}, TypingOutcome::completed(),
         {"write:ab@0", "V@0", "write:cd@105", "V@105", "write:ef@210", "V@210", "restore@315"}, {"ab", "cd", "ef"},
         "before"},
        {"a browser asks for the text, then for the HTML: both get the dictation", "hi", true, {{0, {300, 900}}},
         TypingOutcome::completed(), {"write:hi@0", "V@0", "restore@1900"}, {"hi", "hi"}, "before"},
        {"a read a few ms after the deadline still counts", "hi", true, {{0, {5007}}}, TypingOutcome::completed(),
         {"write:hi@0", "V@0", "restore@6010"}, {"hi"}, "before"},
        // Failed there, as when the paste key could not be sent: the caller puts the rest on the
        // clipboard and tells the user.
        {"nobody asks: the text stays on the clipboard", "hi", true, {}, TypingOutcome::failed(0),
         {"write:hi@0", "V@0"}, {}, "hi"},
        {"the next line waits for the first to be read", "ab\ncd", false, {{0, {1000}}, {1, {100}}},
         TypingOutcome::completed(), {"write:ab@0", "V@0", "write:cd@2000", "V@2000", "write:ab\ncd@2400"},
         {"ab", "cd"}, "ab\ncd"},
        {"a first line nobody read is not followed by the next", "ab\ncd", true, {}, TypingOutcome::failed(0),
         {"write:ab@0", "V@0"}, {}, "ab"},
        {"the second line unread: the window has the first", "ab\ncd", true, {{0, {200}}}, TypingOutcome::failed(3),
         {"write:ab@0", "V@0", "write:cd@800", "V@800"}, {"ab"}, "cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadingWorld world;
        world.readsAfterPaste = c.reads;
        const std::string before = world.clipboardText();
        EXPECT_EQ(paste(c.text, NewlineKey::shift_return, nullptr, {}, c.putBack, nullptr, world.sink()), c.outcome);
        EXPECT_EQ(world.timeline, c.timeline);
        EXPECT_EQ(world.got, c.got);
        EXPECT_EQ(world.clipboardText(), c.clipboard == "before" ? before : c.clipboard);
    }
}

TEST(TextInserterPasting, ACopyMadeWhileTheTargetHasNotReadWins) {
    // The user copies 2 s after the paste key, and the window never asks: the copy stays, and the
    // paste ends as stopped, so that nothing is written over it.
    for (bool putBack : {true, false}) {
        ReadingWorld world;
        world.at = [&](uint64_t ms) {
            if (ms != 2000) return;
            world.clipboard = {{{{{"public.utf8-plain-text", "copied by the user"}}}}};
            ++world.count;
        };
        EXPECT_EQ(paste("hi", NewlineKey::shift_return, nullptr, {}, putBack, nullptr, world.sink()), TypingOutcome::stopped(0));
        EXPECT_EQ(world.clipboardText(), "copied by the user");
        EXPECT_EQ(world.timeline, (std::vector<std::string>{"write:hi@0", "V@0"}));
    }
}

TEST(InputSourceRestore, AttemptsAndVerification) {
    struct Case {
        std::optional<std::string> target;
        std::vector<std::optional<std::string>> currents;  // what each check reads
        bool result;
        int selects;
        bool cleared;
    };
    const std::vector<Case> cases = {
        {"Russian", {"English (US)", "Russian"}, true, 2, true},
        {"Russian", {"English (US)", "English (US)", "English (US)", "English (US)"}, false, 4, false},
        {std::nullopt, {}, false, 1, true},
    };
    for (const Case& c : cases) {
        int selects = 0, checks = 0;
        bool cleared = false;
        InputSource::RestoreBackend backend{.select = [&] { return ++selects, 0; },
                                            .currentIdentifier = [&] { return c.currents.at(size_t(checks++)); },
                                            .sleep = [](uint32_t) {},
                                            .clearPending = [&] { cleared = true; }};
        EXPECT_EQ(InputSource::driveRestore(c.target, backend), c.result);
        EXPECT_EQ(selects, c.selects);
        EXPECT_EQ(cleared, c.cleared);
    }
    std::vector<KeyboardLayout> enabled = {{"Russian", false}, {"German", true}, {"English (US)", true}};
    auto candidates = InputSource::asciiCandidates(enabled);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].identifier, "German");
    EXPECT_EQ(candidates[1].identifier, "English (US)");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
