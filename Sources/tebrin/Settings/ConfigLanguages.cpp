/*
 * Names languages for the settings and looks them up in the fixed table of recognition languages.
 * A code is first reduced to a platform tag and a base subtag; the base then picks a name from the
 * table or from ICU, and the tag itself is the last resort. The table's order matters, since a row
 * is also addressed by its index. Nothing is cached: the table is built anew on each call.
 */
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Settings/Readback.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

#include <unicode/locdspnm.h>
#include <unicode/locid.h>

#include <memory>

namespace varnoli {
namespace {

// A language code as the platform sees it (the trimmed code, or the desktop's locale for an empty
// code and "auto"), and its base language: lower-cased, "_" read as "-", the first subtag.
struct TagAndBase {
    std::string tag;
    std::string base;
};

TagAndBase tagAndBase(std::string_view code) {
    TagAndBase result{Readback::languageTag(std::string(code)), ""};
    std::string lower = lowercasedASCII(result.tag);
    // Runs until a subtag with text is found, so leading separators are skipped: "_ja" gives an
    // empty piece first, then "ja". "pt-BR" gives "pt"; a tag made only of separators leaves the
    // base empty, which the callers test for.
    for (size_t start = 0; start < lower.size() && result.base.empty();) {
        size_t end = lower.find_first_of("-_", start);
        if (end == std::string::npos) end = lower.size();
        result.base = lower.substr(start, end - start);
        start = end + 1;
    }
    return result;
}

// ICU's name of a language in a locale; empty when ICU knows no name for it (rather than the
// code itself, which is what ICU substitutes by default).
std::string displayName(const std::string& language, const icu::Locale& in) {
    UDisplayContext contexts[] = {UDISPCTX_NO_SUBSTITUTE};
    std::unique_ptr<icu::LocaleDisplayNames> names(icu::LocaleDisplayNames::createInstance(in, contexts, 1));
    if (!names) return {};
    icu::UnicodeString name;
    names->languageDisplayName(language.c_str(), name);
    if (name.isBogus()) return {};
    std::string text;
    name.toUTF8String(text);
    return text;
}

}  // namespace

std::vector<Config::SpokenLanguage> Config::spokenLanguages() {
    return {
        {"auto", L10n::localized("dictation.recognitionLanguage.automatic"), true},
        {"ja", "日本語", true},
        {"en", "English", true},
        {"ar", "العربية", true},
        {"de", "Deutsch", true},
        {"es", "Español", true},
        {"fr", "Français", true},
        {"it", "Italiano", true},
        {"ko", "한국어", true},
        {"pt", "Português", true},
        {"yue", "粵語", true},
        {"zh", "中文", true},
        {"hi", "हिन्दी", false},
        {"id", "Bahasa Indonesia", false},
        {"nl", "Nederlands", false},
        {"pl", "Polski", false},
        {"ru", "Русский", false},
        {"th", "ไทย", false},
        {"tr", "Türkçe", false},
        {"uk", "Українська", false},
        {"vi", "Tiếng Việt", false},
    };
}

// Compares whole codes and cuts no subtags: " JA " gives 1, while "ja-JP" gives none.
std::optional<size_t> Config::spokenLanguageIndex(std::string_view code) {
    std::string wanted = lowercasedASCII(trimmed(code));
    auto rows = spokenLanguages();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].code == wanted) return i;
    return std::nullopt;
}

std::string Config::languageName(std::string_view code) {
    auto [tag, base] = tagAndBase(code);
    if (base.empty()) return tag;
    // The "auto" row is titled as a choice, not as a language, so a base of "auto" must not reach
    // the table.
    if (base != "auto") {
        for (const SpokenLanguage& row : spokenLanguages())
            if (row.code == base) return row.title;
    }
    std::string own = displayName(base, icu::Locale(base.c_str()));
    return own.empty() ? tag : own;
}

std::string Config::languageNameInInterface(std::string_view code) {
    auto [tag, base] = tagAndBase(code);
    if (!base.empty() && base != "auto") {
        // The format is looked up only for the locale that comes with it, which tells the
        // interface's language.
        Locale interface = L10n::localizedFormat("dictation.settings.translation.languages").locale;
        std::string name = displayName(base, icu::Locale(interface.identifier.c_str()));
        if (!name.empty()) return name;
    }
    return languageName(code);
}

std::string Config::resolvedOutputLanguage(const Config& config) {
    // Blank output text means the spoken language is used: "  " with "ja" gives "ja". If both are
    // blank the result is empty.
    std::string output = trimmed(config.outputLanguage);
    return output.empty() ? trimmed(config.spokenLanguage) : output;
}

}  // namespace varnoli
