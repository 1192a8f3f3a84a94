// Every language name the program offers (the spoken languages as the Dictation, Translation and
// Dictionary panes list them, and the interface languages of the General pane) is drawn by a font
// installed on this machine, as fontconfig finds them: a name without one shows as empty boxes,
// and Qt warns "OpenType support missing" for each font it tries in vain.
#include "tebrin/Foundations/AppLanguage.h"
#include "tebrin/Settings/Config.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The scripts that Qt draws only with a font that holds their OpenType tables (their letters are
// shaped with their neighbours): it passes over any other font, with the warning "OpenType support
// missing for ..., script N". Each by its ISO 15924 code and its OpenType tag.
constexpr std::pair<std::string_view, std::string_view> shapedScripts[] = {
    {"Syrc", "syrc"}, {"Thaa", "thaa"}, {"Deva", "deva"}, {"Beng", "beng"}, {"Guru", "guru"},
    {"Gujr", "gujr"}, {"Orya", "orya"}, {"Taml", "taml"}, {"Telu", "telu"}, {"Knda", "knda"},
    {"Mlym", "mlym"}, {"Sinh", "sinh"}, {"Khmr", "khmr"}, {"Nkoo", "nko "}};

// "otlayout:deva" for Devanagari, as fontconfig lists a font's OpenType scripts; empty for a
// script that any font with its characters draws.
std::string shapingNeeded(UScriptCode script) {
    const std::string_view code = uscript_getShortName(script);
    for (const auto& [iso, tag] : shapedScripts)
        if (iso == code) return "otlayout:" + std::string(tag);
    return "";
}

// The outline fonts installed on this machine, with the characters and the OpenType scripts of each.
class InstalledFonts {
public:
    InstalledFonts() {
        FcPattern* pattern = FcPatternBuild(nullptr, FC_OUTLINE, FcTypeBool, FcTrue, nullptr);
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, FC_CAPABILITY, nullptr);
        fonts_ = FcFontList(nullptr, pattern, objects);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
    }
    ~InstalledFonts() {
        if (fonts_) FcFontSetDestroy(fonts_);
    }
    InstalledFonts(const InstalledFonts&) = delete;
    InstalledFonts& operator=(const InstalledFonts&) = delete;

    int count() const { return fonts_ ? fonts_->nfont : 0; }

    // The characters of the text that no font draws, as "U+0939 (Deva)"; empty when every one is
    // drawn. A character of a shaped script needs a font with that script's OpenType tables.
    std::string undrawn(const std::string& text) const {
        std::string missing;
        for (int32_t at = 0, length = int32_t(text.size()); at < length;) {
            UChar32 c = 0;
            U8_NEXT(text.data(), at, length, c);
            UErrorCode status = U_ZERO_ERROR;
            const UScriptCode script = uscript_getScript(c, &status);
            if (draws(FcChar32(c), shapingNeeded(script))) continue;
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
            missing += (missing.empty() ? "" : ", ") + std::string(code) + " (" + uscript_getShortName(script) + ")";
        }
        return missing;
    }

private:
    bool draws(FcChar32 c, const std::string& shaping) const {
        for (int i = 0; i < count(); ++i) {
            FcCharSet* characters = nullptr;
            if (FcPatternGetCharSet(fonts_->fonts[i], FC_CHARSET, 0, &characters) != FcResultMatch ||
                !FcCharSetHasChar(characters, c))
                continue;
            if (shaping.empty()) return true;
            FcChar8* capability = nullptr;
            if (FcPatternGetString(fonts_->fonts[i], FC_CAPABILITY, 0, &capability) == FcResultMatch &&
                std::strstr(reinterpret_cast<const char*>(capability), shaping.c_str()))
                return true;
        }
        return false;
    }

    FcFontSet* fonts_ = nullptr;
};

// The lists are the program's own: a language added to them later is checked too.
TEST(OfferedLanguageFonts, EveryLanguageNameOnOfferIsDrawnByAnInstalledFont) {
    std::vector<std::string> names;
    for (const Config::SpokenLanguage& row : Config::spokenLanguages()) names.push_back(row.title + " (" + row.code + ")");
    for (AppLanguage language : allAppLanguages) names.push_back(title(language));
    ASSERT_GT(names.size(), 30u);

    const InstalledFonts fonts;
    ASSERT_GT(fonts.count(), 0) << "fontconfig lists no outline font";
    for (const std::string& name : names) EXPECT_EQ(fonts.undrawn(name), "") << name;
    // A character that no font can have (an unassigned code point) is found out.
    EXPECT_EQ(fonts.undrawn("a\u0378"), "U+0378 (Zzzz)");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
