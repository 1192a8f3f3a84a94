/*
 * Checks how dictionaries are kept on disk, one file for each language in the dictionary folder. A
 * language name is first reduced to a canonical code, which selects the file that load, save and
 * readProblem work on. Loading answers with an empty document when there is nothing usable, while
 * saving returns an error text, or no value on success. The tests that touch files create a test
 * home first, which supplies the folder and the log they inspect. Much of the checking is about
 * what must stay on disk when reading or writing fails.
 */
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"

#include "../../Settings/DictationTestHome.h"
#include "Support/FailingFolders.h"
#include "tebrin/Foundations/L10n.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// The name is trimmed and lowered, and both "-" and "_" separate subtags. Empty subtags are
// skipped, so "-ja" gives "ja". A name without a subtag, or with "auto" as the first, gives "en".
TEST(DictionaryStore, CanonicalLanguageIsTheFirstSubtagWithEnglishForNone) {
    const std::pair<const char*, const char*> cases[] = {
        {" ja_JP \n", "ja"}, {"EN-us", "en"}, {"zh-Hant-TW", "zh"}, {"zh-hans", "zh"}, {"-ja", "ja"},
        {"pt_BR", "pt"},     {"", "en"},      {"auto", "en"},       {"Auto", "en"},    {"AUTO", "en"},
        {"   ", "en"},       {"_", "en"},     {"auto-x", "en"},     {"fr", "fr"},
    };
    for (const auto& [language, code] : cases) {
        EXPECT_EQ(DictionaryStore::canonicalLanguage(language), code) << "«" << language << "»";
        // A code may pass through here more than once, so a second pass must not change it.
        EXPECT_EQ(DictionaryStore::canonicalLanguage(code), code);  // idempotent
    }
    // The canonical code is "en" both for English and for no language at all. This check is what
    // tells the two apart.
    EXPECT_FALSE(DictionaryStore::isConcreteRecognitionLanguage("auto"));
    EXPECT_FALSE(DictionaryStore::isConcreteRecognitionLanguage(" Auto "));
    EXPECT_FALSE(DictionaryStore::isConcreteRecognitionLanguage(""));
    EXPECT_FALSE(DictionaryStore::isConcreteRecognitionLanguage("-_"));
    EXPECT_TRUE(DictionaryStore::isConcreteRecognitionLanguage("ja-JP"));
    EXPECT_TRUE(DictionaryStore::isConcreteRecognitionLanguage("en"));
}

// Loading has a side effect: the missing file is created, so that the user finds something to
// edit.
TEST(DictionaryStore, LoadingAMissingDictionaryLeavesAnEmptyFileBehind) {
    test::DictationTestHome home;
    fs::path file = home.config() / "dictionary/ja.tsv";
    EXPECT_EQ(DictionaryStore::fileURL("ja_JP"), file);

    EXPECT_EQ(DictionaryStore::load("ja_JP"), DictionaryDocument{});
    // This is the written form of a document without comments or entries.
    EXPECT_EQ(test::readFile(file), "\n");
    EXPECT_EQ(DictionaryStore::prepare("ja"), DictionaryStore::Outcome::existed);
    DictionaryStore::load("ja");
    // Three calls touched the file, but it was created once, so there is one line.
    EXPECT_EQ(home.logLines(), Texts{"[INFO] created empty ja.tsv"});
}

// The file starts with a byte-order mark, CR LF ends, padded cells, a needless flag and a fourth
// column. Loading accepts all of it, and the next save replaces it with the normal form.
TEST(DictionaryStore, SavingWritesTheNormalFormAndLoadingReadsItBack) {
    test::DictationTestHome home;
    fs::path file = home.config() / "dictionary/en.tsv";
    fs::create_directories(file.parent_path());
    test::writeFile(file, "\xEF\xBB\xBF# words\r\nUbuntu\tウブントゥ\t1\r\n iPad \t アイパッド \t 0 \tx\r\n# since: 2\r\n");

    auto document = DictionaryStore::load("auto");  // "auto" reads the English file
    EXPECT_EQ(document.comments, Texts{"# words"});
    EXPECT_EQ(document.entries, (std::vector<DictionaryEntry>{{"Ubuntu", "ウブントゥ", true}, {"iPad", "アイパッド", false}}));

    // A row without a correct spelling is still an entry, because it deletes what was misheard, so
    // it has to survive the save.
    document.entries.push_back({"", "ゴミ", true});
    EXPECT_EQ(DictionaryStore::save(document, "en-GB"), std::nullopt);
    EXPECT_EQ(test::readFile(file), "# words\nUbuntu\tウブントゥ\niPad\tアイパッド\t0\n\tゴミ\n");
    EXPECT_EQ(DictionaryStore::load("EN"), document);
    // The file was there from the start and every step succeeded, so nothing is logged.
    EXPECT_EQ(home.logLines(), Texts{});
}

TEST(DictionaryStore, AFileThatIsNotUTF8ReadsAsEmptyAndIsLeftAlone) {
    test::DictationTestHome home;
    fs::path file = home.config() / "dictionary/de.tsv";
    fs::create_directories(file.parent_path());
    // The byte DF is not valid UTF-8 at this place. The literal is split because "e" is a
    // hexadecimal digit and would otherwise become part of the escape.
    test::writeFile(file, "Stra\xDF" "e\tstrasse\n");

    EXPECT_EQ(DictionaryStore::load("de"), DictionaryDocument{});
    EXPECT_EQ(test::readFile(file), "Stra\xDF" "e\tstrasse\n");
}

// A file that cannot be read loads as empty, so saving after such a load would wipe out the user's
// words. The save therefore fails until the file reads again.
TEST(DictionaryStore, AFileThatDoesNotReadIsNeverOverwritten) {
    // A single word of one mebibyte, used below as the mended content. It shows that a very long
    // line is no reason to treat a file as unreadable.
    const std::string line(1024 * 1024, 'w');
    test::DictationTestHome home;
    // The second content is made of ASCII bytes but holds a NUL, which is refused in the same way.
    // Its length is given explicitly because a string built from the bare literal would end at the
    // NUL.
    const std::pair<const char*, std::string> cases[] = {{"de", std::string("Stra\xDF" "e\tstrasse\n")},
                                                         {"fr", std::string("a\0b\tc\n", 7)}};
    for (const auto& [language, content] : cases) {
        fs::path file = home.config() / "dictionary" / (std::string(language) + ".tsv");
        fs::create_directories(file.parent_path());
        test::writeFile(file, content);
        EXPECT_EQ(DictionaryStore::load(language), DictionaryDocument{});
        EXPECT_EQ(home.logLines().back(), "[WARN] dictionary: " + std::string(language) +
                                              ".tsv is not UTF-8 text; it is used as empty and not written until it reads again");
        DictionaryDocument words;
        words.entries.push_back({"Straße", "strasse", true});
        EXPECT_EQ(DictionaryStore::save(words, language), L10n::localized("dictation.dictionary.error.unreadable"));
        // The problem can be asked for without saving, and gives the same text as the failed save.
        EXPECT_EQ(DictionaryStore::readProblem(language), L10n::localized("dictation.dictionary.error.unreadable"));
        EXPECT_EQ(test::readFile(file), content);
        test::writeFile(file, line + "\n");  // mended by hand: it reads, and saves go through
        // No load happens between the mending and this call, so the state of the file is looked at
        // again and not remembered from the earlier failure.
        EXPECT_EQ(DictionaryStore::readProblem(language), std::nullopt);
        EXPECT_EQ(DictionaryStore::load(language).entries.size(), 1u);
        EXPECT_FALSE(DictionaryStore::save(words, language));
        EXPECT_EQ(test::readFile(file), "Straße\tstrasse\n");
    }
}

// A tab would split the cell, and a line feed or a carriage return would end the row. A correct
// spelling that starts with "#" would read back as a comment. Such a document is refused, since
// writing it would change the words.
TEST(DictionaryStore, WordsTheFileCannotHoldAreRefused) {
    test::DictationTestHome home;
    // Saving an empty document first gives the file a known content, against which each refused
    // save is checked.
    ASSERT_FALSE(DictionaryStore::save(DictionaryDocument{}, "ja"));
    for (const DictionaryEntry& entry : {DictionaryEntry{"a\tb", "c", true}, DictionaryEntry{"a", "b\nc", true},
                                         DictionaryEntry{"a\rb", "", true}, DictionaryEntry{"#tag", "たぐ", true}}) {
        DictionaryDocument words;
        words.entries.push_back(entry);
        EXPECT_TRUE(DictionaryStore::save(words, "ja")) << entry.correct;
        EXPECT_EQ(test::readFile(home.config() / "dictionary/ja.tsv"), "\n");
    }
}

// A plain file named "dictionary" stands where the folder should be, so creating the folder fails
// before a dictionary file is written.
TEST(DictionaryStore, AFolderThatCannotBeMadeFailsTheSave) {
    test::DictationTestHome home;
    fs::create_directories(home.config());
    test::writeFile(home.config() / "dictionary", "in the way");

    auto failure = DictionaryStore::save(DictionaryDocument{{}, {{"a", "b", true}}}, "ja");

    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->empty());
    // The caller gets the same reason that goes to the log.
    EXPECT_EQ(home.logLines(), Texts{"[ERROR] cannot create dictionary directory: " + *failure});
    // Loading still answers, with nothing.
    EXPECT_EQ(DictionaryStore::prepare("ja"), DictionaryStore::Outcome::failed);
    EXPECT_EQ(DictionaryStore::load("ja"), DictionaryDocument{});
}

TEST(DictionaryStore, AFailedWriteLeavesTheOldFile) {
    test::DictationTestHome home;
    fs::path file = home.config() / "dictionary/ja.tsv";
    ASSERT_EQ(DictionaryStore::save(DictionaryDocument{{}, {{"old", "", true}}}, "ja"), std::nullopt);
    std::optional<std::string> failure;
    {
        // The folder is locked and not the file, because a save creates a new file beside the old
        // one and renames it, which needs write access to the folder.
        test::ReadOnlyFolder locked(file.parent_path());
        // Permissions do not stop every user, root for instance. Without this check the save could
        // succeed and the test would fail for a misleading reason.
        ASSERT_TRUE(locked.refusesWrites);
        failure = DictionaryStore::save(DictionaryDocument{{}, {{"new", "", true}}}, "ja");
    }
    ASSERT_TRUE(failure.has_value());
    // The failed save has not shortened or emptied the old file.
    EXPECT_EQ(test::readFile(file), "old\t\n");
    EXPECT_EQ(home.logLines().back(), "[ERROR] cannot write ja.tsv: " + *failure);
}

// A save killed before its rename leaves the new file beside the dictionary: the first use of the
// folder takes it away, and the words read are the old file's.
TEST(DictionaryStore, TheFirstUseRemovesWhatAnInterruptedSaveLeft) {
    test::DictationTestHome home;
    const fs::path folder = home.config() / "dictionary";
    fs::create_directories(folder);
    test::writeFile(folder / "ja.tsv", "old\t\n");
    // The leftover has the dictionary's file name followed by ".tmp-" and a suffix. Its content
    // differs from ja.tsv, so a load that picked the wrong file would be noticed.
    test::writeFile(folder / "ja.tsv.tmp-k1ll3dmidway", "new\t\n");

    EXPECT_EQ(DictionaryStore::load("ja"), (DictionaryDocument{{}, {{"old", "", true}}}));
    EXPECT_FALSE(fs::exists(folder / "ja.tsv.tmp-k1ll3dmidway"));
    EXPECT_EQ(home.logLines().back(), "[INFO] dictionary: removed what an interrupted write left: ja.tsv.tmp-k1ll3dmidway");
}

// The language becomes part of a file name, so a slash is written as %2F and cannot start a new
// folder. The percent sign is escaped too, which keeps "A%2FB" distinct from a name with a real
// slash.
TEST(DictionaryStore, ALanguageNeverLeadsOutOfTheDictionaryFolder) {
    test::DictationTestHome home;
    fs::path folder = home.config() / "dictionary";
    EXPECT_EQ(DictionaryStore::fileURL("../../evil"), folder / "..%2F..%2Fevil.tsv");
    // Two dots are harmless once the extension follows, since "...tsv" is an ordinary file name
    // and not the parent folder.
    EXPECT_EQ(DictionaryStore::fileURL(".."), folder / "...tsv");
    EXPECT_EQ(DictionaryStore::fileURL("A%2FB"), folder / "a%252fb.tsv");
    ASSERT_EQ(DictionaryStore::save(DictionaryDocument{{}, {{"x", "", true}}}, "../escaped"), std::nullopt);
    EXPECT_EQ(test::readFile(folder / "..%2Fescaped.tsv"), "x\t\n");
    EXPECT_FALSE(fs::exists(home.config() / "escaped.tsv"));
}

// Loading "auto" gives the English dictionary, but recognition must not use it: with the language
// unknown, English entries could be applied to other speech.
TEST(DictionaryStore, RecognitionUsesNoDictionaryForAuto) {
    test::DictationTestHome home;
    DictionaryDocument english{{}, {{"Ubuntu", "ウブントゥ", true}, {"Mac", "", true}, {"iPad", "アイパッド", false}}};
    ASSERT_EQ(DictionaryStore::save(english, "en"), std::nullopt);

    EXPECT_EQ(DictionaryStore::recognitionHints("auto"), "");
    EXPECT_TRUE(DictionaryStore::recognitionEntries("auto").empty());
    EXPECT_TRUE(DictionaryStore::recognitionEntries("").empty());
    // "Mac" comes first as a hint without a misheard spelling, and the disabled "iPad" is left
    // out.
    EXPECT_EQ(DictionaryStore::recognitionHints("en-US"), "Mac、Ubuntu");
    // The entries, unlike the hints, include the disabled row, so whoever uses them has to look at
    // the flag.
    EXPECT_EQ(DictionaryStore::recognitionEntries("en_US"), english.entries);
    // Asking for "auto" must not leave an empty file behind, as loading a missing dictionary does.
    EXPECT_FALSE(fs::exists(home.config() / "dictionary/auto.tsv"));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
