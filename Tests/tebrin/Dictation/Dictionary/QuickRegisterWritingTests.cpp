// Quick Register's writing: a registration through the panel's hooks with its log line, the
// refusals that only beep, a failed write, and the undo that finds its row changed.
#include "tebrin/Dictation/Dictionary/QuickRegisterWriting.h"

#include "../../Settings/DictationTestHome.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace QuickRegister;
using Texts = std::vector<std::string>;

// The hooks over a dictionary the test holds, with every call written down.
struct Desk {
    test::DictationTestHome home;
    DictionaryDocument document{{"# mine"}, {{"議事録", "ぎじろく", false}}};
    bool refuseWrites = false;
    Texts calls;
    QuickRegisterHooks hooks;

    Desk() {
        hooks.loadDocument = [this](const std::string& language) {
            calls.push_back("load " + language);
            return document;
        };
        hooks.saveDocument = [this](const DictionaryDocument& written, const std::string& language) {
            calls.push_back("save " + language);
            if (!refuseWrites) document = written;
            return !refuseWrites;
        };
        hooks.beforeWrite = [this] { calls.push_back("before"); };
        hooks.afterWrite = [this](const std::string& language, const std::optional<DictionaryEntry>& entry) {
            calls.push_back("after " + language + (entry ? " " + entry->correct + "\t" + entry->misheard : ""));
        };
    }
};

// The newest log line (the log is the process's: each test runs in a process of its own).
std::string lastLine(const test::DictationTestHome& home) {
    const Texts lines = home.logLines();
    return lines.empty() ? "(no line)" : lines.back();
}

Request request(const char* misheard, const char* correct) { return {misheard, correct, std::nullopt, false, "ja", 0, true}; }

TEST(QuickRegisterWriting, RegisteringWritesThePlanAndLogsOnlyTheLengths) {
    Desk desk;
    const auto outcome = registerPair(request("構成", "校正"), desk.hooks);
    ASSERT_TRUE(std::holds_alternative<Registered>(outcome));
    const Registered& done = std::get<Registered>(outcome);
    EXPECT_EQ(desk.document.comments, Texts{"# mine"});
    EXPECT_EQ(desk.document.entries.back(), (DictionaryEntry{"校正", "構成", true}));
    EXPECT_EQ(desk.calls, (Texts{"before", "load ja", "save ja", "after ja 校正\t構成"}));
    EXPECT_EQ(done.undoable.before, (std::vector<DictionaryEntry>{{"議事録", "ぎじろく", false}}));
    EXPECT_TRUE(done.undoable.replacing);
    EXPECT_TRUE(done.doneText.starts_with("✓ "));
    EXPECT_EQ(lastLine(desk.home),
              "[INFO] quick register: added a row with the misreading (2 -> 2 characters, item 0, with recognizer text)");

    Request hint = request("ぎじろく", "議事録");  // not what the recogniser wrote: a hint row
    hint.caution = VoiceEditDictionary::Caution::notFromRecognizer;
    hint.itemIndex = 3;
    hint.withRecognizerText = false;
    ASSERT_TRUE(std::holds_alternative<Registered>(registerPair(hint, desk.hooks)));
    EXPECT_EQ(desk.document.entries.back(), (DictionaryEntry{"議事録", "", true}));
    EXPECT_EQ(lastLine(desk.home), "[INFO] quick register: added a row as a hint (4 -> 3 characters, item 3, no recognizer text)");
}

TEST(QuickRegisterWriting, ARefusalOrAPairAlreadyThereOnlyBeepsAndAFailedWriteIsReported) {
    Desk desk;
    desk.document.entries.push_back({"校正", "構成", true});
    EXPECT_EQ(std::get<NotRegistered>(registerPair(request("構成", "校正"), desk.hooks)), NotRegistered::beep);
    EXPECT_EQ(std::get<NotRegistered>(registerPair(request("構成", " "), desk.hooks)), NotRegistered::beep);
    EXPECT_EQ(std::count(desk.calls.begin(), desk.calls.end(), "save ja"), 0);
    desk.refuseWrites = true;
    const DictionaryDocument before = desk.document;
    EXPECT_EQ(std::get<NotRegistered>(registerPair(request("公正", "後世"), desk.hooks)), NotRegistered::saveFailed);
    EXPECT_EQ(desk.document, before);
    EXPECT_EQ(desk.calls.back(), "save ja");  // no afterWrite
}

TEST(QuickRegisterWriting, UndoRestoresTheRowsOrLeavesAChangedRowAlone) {
    Desk desk;
    const DictionaryDocument original = desk.document;
    const Undoable undoable = std::get<Registered>(registerPair(request("構成", "校正"), desk.hooks)).undoable;
    desk.calls.clear();
    EXPECT_EQ(undo(undoable, desk.hooks), "dictation.quickRegister.undone");
    EXPECT_EQ(desk.document, original);
    EXPECT_EQ(desk.calls, (Texts{"before", "load ja", "save ja", "after ja"}));
    EXPECT_EQ(lastLine(desk.home), "[INFO] quick register: undone");

    const Undoable again = std::get<Registered>(registerPair(request("構成", "校正"), desk.hooks)).undoable;
    desk.document.entries.back().misheard = "こうせい";  // changed elsewhere since
    const DictionaryDocument changed = desk.document;
    desk.calls.clear();
    EXPECT_EQ(undo(again, desk.hooks), "dictation.quickRegister.undoFailed");
    EXPECT_EQ(desk.document, changed);
    EXPECT_EQ(desk.calls, (Texts{"before", "load ja"}));
    EXPECT_EQ(lastLine(desk.home), "[INFO] quick register: not undone (the row changed since)");
}

TEST(QuickRegisterWriting, WithoutHooksTheStoreIsWritten) {
    test::DictationTestHome home;
    QuickRegisterHooks none;
    ASSERT_TRUE(std::holds_alternative<Registered>(registerPair(request("構成", "校正"), none)));
    EXPECT_EQ(test::readFile(DictionaryStore::fileURL("ja")), "校正\t構成\n");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
