// Keys as people read them here, and the shipped interface texts: every text the code asks for
// exists in each language, and none shows a key the way another desktop writes it.
#include "Platform/AppBundle.h"
#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/L10n.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

TEST(KeyNames, CombinationsReadAsQtShowsThemOnLinuxWithSuperForMeta) {
    using namespace KeyNames;
    // Modifiers are shown in the fixed order Super, Ctrl, Alt, Shift, whatever order the mask was
    // written in, because a mask holds only bits: option | control on key 15 would still read
    // Super+Alt+R. Here control is shown as Super and command as Ctrl.
    const std::tuple<int64_t, int64_t, const char*> cases[] = {
        {9, command | shift, "Ctrl+Shift+V"},
        {15, control | option, "Super+Alt+R"},
        {36, option, "Alt+Return"},
        {51, command, "Ctrl+Backspace"},
        {9, control | option | shift | command, "Super+Ctrl+Alt+Shift+V"},
        {76, 0, "Enter"},
        {53, 0, "Esc"},
        {117, shift, "Shift+Del"},
        {43, command, "Ctrl+,"},
        {116, 0, "PgUp"},
        {126, option, "Alt+Up"},
        {80, 0, "F19"},
        {93, command, "Ctrl+Key 93"},  // a code without a key here
    };
    for (const auto& [code, mask, shown] : cases) EXPECT_EQ(combination(code, mask), shown);
    EXPECT_EQ(modifier(control), "Super");
    // This bit lies among the modifier bits but has no name here, so nothing is shown for it.
    EXPECT_EQ(modifier(0x400), "");
}

// The ways another desktop writes keys, which a user here never reads.
const std::vector<std::string> foreignKeyMarks = {"⌘", "⌥", "⌃", "⇧", "⌫", "⌦", "↩", "⏎", "⌤", "⎋", "⇥", "🌐"};

bool showsForeignKeys(const std::string& text) {
    // The marks are multi-byte UTF-8 and are searched as plain byte strings; the regex below
    // covers ASCII words only.
    for (const std::string& mark : foreignKeyMarks)
        if (text.find(mark) != std::string::npos) return true;
    // The word boundaries keep longer words out: Mac and Macs match, Machine does not.
    return std::regex_search(text, std::regex("\\bMacs?\\b|\\bmacOS\\b|defaults write|\\bbrew\\b"));
}

TEST(KeyNames, NoCombinationShowsAForeignKeyMark) {
    // Covers 128 codes with 32 masks, 4096 pairs. 0x1F00 has five bits set, from 0x100 to 0x1000,
    // so stepping by 0x100 reaches every mix of them.
    for (int64_t code = 0; code < 128; ++code)
        for (int64_t mask = 0; mask <= 0x1F00; mask += 0x100) {
            const std::string shown = KeyNames::combination(code, mask);
            EXPECT_FALSE(showsForeignKeys(shown)) << shown;
        }
}

std::vector<std::string> shippedLanguages() {
    std::vector<std::string> codes;
    // The table files themselves decide the list, so a language added as a .json file is checked
    // without a change here. The order is whatever the folder yields.
    for (const auto& entry : fs::directory_iterator(app_bundle::resourcesDir() / "l10n"))
        if (entry.path().extension() == ".json") codes.push_back(entry.path().stem().string());
    return codes;
}

TEST(ShippedTexts, NoTextShowsAForeignKeyMarkOrDesktopWord) {
    // Guards against a wrong or nearly empty folder, where the loop below would check little or
    // nothing and still pass.
    ASSERT_GE(shippedLanguages().size(), 2u);
    for (const std::string& code : shippedLanguages()) {
        auto table = L10n::lproj(code);
        ASSERT_NE(table, nullptr) << code;
        for (const auto& entry : table->entries)
            EXPECT_FALSE(showsForeignKeys(std::string(table->text(entry)))) << code << " " << table->key(entry) << ": " << table->text(entry);
    }
}

// The interface-text keys the program's sources ask for by a literal key.
std::set<std::string> keysInSources() {
    // Captures a quoted first argument that starts in lower case and has at least one dot, so
    // localized("settings.pins.export.done") gives settings.pins.export.done. Keys put together at
    // run time are not found. \s* also spans a line break after the bracket.
    const std::regex call("\\b(?:localized|english|localizedFormat|tx|text|t)\\(\\s*\"([a-z][A-Za-z0-9]*(?:\\.[A-Za-z0-9_]+)+)\"");
    std::set<std::string> keys;
    // Needs the source tree beside the resources folder; the iterator throws if it is not there.
    for (const auto& entry : fs::recursive_directory_iterator(app_bundle::resourcesDir().parent_path() / "Sources")) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h") continue;
        std::ifstream file(entry.path());
        std::stringstream contents;
        contents << file.rdbuf();
        // Has to be a named string, because the regex iterators point into it.
        const std::string source = contents.str();
        for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) keys.insert((*it)[1]);
    }
    return keys;
}

TEST(ShippedTexts, EveryKeyTheCodeAsksForExistsInEachLanguage) {
    const std::set<std::string> keys = keysInSources();
    ASSERT_GT(keys.size(), 300u);  // the scan found the sources
    for (const std::string& code : shippedLanguages()) {
        auto table = L10n::lproj(code);
        ASSERT_NE(table, nullptr) << code;
        for (const std::string& key : keys) EXPECT_TRUE(table->find(key)) << code << " lacks " << key;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
