// The dictionary commands' triggers and the cleaning of candidate words from the selection and
// the clipboard.
#include "tebrin/Dictation/Dictionary/DictionaryActions.h"

#include "Platform/fake/FakePasteboard.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(DictionaryActions, GestureKeysReadAsNoneAndAreStoredAsGiven) {
    const HotkeyCommand addWord = DictionaryActions::command(DictionaryAction::addWord);
    const HotkeyCommand open = DictionaryActions::command(DictionaryAction::openDictionary);
    EXPECT_EQ(addWord.label, "add_word");
    EXPECT_EQ(open.label, "open_dictionary");
    EXPECT_EQ(rawValue(DictionaryAction::openDictionary), "openDictionary");
    EXPECT_EQ(addWord.defaultTrigger(), "ctrl+alt+r");
    EXPECT_EQ(open.defaultTrigger(), "none");
    Config config;
    for (const char* gesture : {"fn", "fn_shift_left", "double_control"}) {
        addWord.setTrigger(gesture, config);
        EXPECT_EQ(config.hotkeyAddWord, gesture);
        EXPECT_EQ(addWord.trigger(config), "none");
    }
    addWord.setTrigger("ctrl+shift+d", config);
    EXPECT_EQ(addWord.trigger(config), "ctrl+shift+d");
}

TEST(DictionaryCapture, ACandidateIsOneCleanLineOfAtMost200Characters) {
    using DictionaryCapture::sanitize;
    EXPECT_EQ(sanitize("  ハイパー\tリンク \n"), "ハイパー リンク");
    EXPECT_EQ(sanitize("一行\n二行"), "");
    EXPECT_EQ(sanitize("a\r\nb"), "");
    EXPECT_EQ(sanitize("a\u2028b"), "");
    EXPECT_EQ(sanitize("   "), "");
    std::string two00;
    for (int i = 0; i < 200; ++i) two00 += "語";
    EXPECT_EQ(sanitize(two00), two00);
    EXPECT_EQ(sanitize(two00 + "語"), "");
}

TEST(DictionaryCapture, TheClipboardOffersNoSecret) {
    FakePasteboard pasteboard;
    pasteboard.write({PasteboardItem{{{pasteboard_type::utf8PlainText, " 校正 "}}}});
    EXPECT_EQ(DictionaryCapture::captureText(std::nullopt, pasteboard), "校正");
    EXPECT_EQ(DictionaryCapture::captureText(std::string("構成"), pasteboard), "構成");
    EXPECT_EQ(DictionaryCapture::captureText(std::string("一\n二"), pasteboard), "校正");
    pasteboard.write({PasteboardItem{{{pasteboard_type::utf8PlainText, "hunter2"}, {pasteboard_type::concealed, ""}}}});
    EXPECT_EQ(DictionaryCapture::captureText(std::nullopt, pasteboard), "");
    pasteboard.write({PasteboardItem{{{pasteboard_type::utf8PlainText, "word"}, {pasteboard_type::transient, ""}}}});
    EXPECT_EQ(DictionaryCapture::captureText(std::nullopt, pasteboard), "");
    pasteboard.write({PasteboardItem{{{pasteboard_type::utf8PlainText, "ghp_0123456789abcdefghijABCDEFGHIJ0123456789"}}}});
    EXPECT_EQ(DictionaryCapture::captureText(std::nullopt, pasteboard), "");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
