/*
 * Reads the desktop's language settings from environment variables and answers questions about a
 * locale through ICU. The formatting locale and the interface languages come from different
 * variables, so a desktop may mix them, such as German numbers with French texts. Nothing is
 * cached: each call reads the environment or parses the identifier again.
 */
#include "tebrin/Foundations/Locale.h"

#include "tebrin/Foundations/ICULocale.h"

#include <algorithm>
#include <cstdlib>
#include <unicode/dcfmtsym.h>

namespace varnoli {

namespace {

// An unset variable and an empty one come out alike, and no std::string is built from null.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// "fr_CA.UTF-8@euro" -> "fr_CA": the codeset and modifier say nothing about the language.
std::string withoutCodeset(const std::string& posixName) {
    return posixName.substr(0, posixName.find_first_of(".@"));
}

bool isPlainC(const std::string& name) { return name.empty() || name == "C" || name == "POSIX"; }

}  // namespace

icu::Locale icuLocale(const Locale& locale) { return icu::Locale(locale.identifier.c_str()); }

Locale systemLocale() {
    // The first variable with a value decides, even when it names plain C. LC_NUMERIC=de_DE.UTF-8
    // over LANG=en_US.UTF-8 gives de_DE, while "C.UTF-8" is cut to "C" and gives en_US_POSIX.
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        std::string value = environmentValue(name);
        if (value.empty()) continue;
        std::string base = withoutCodeset(value);
        return Locale{isPlainC(base) ? "en_US_POSIX" : base};
    }
    return Locale{"en_US_POSIX"};
}

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> languages;
    std::string list = environmentValue("LANGUAGE");
    size_t start = 0;
    while (start < list.size()) {
        // A missing colon is clipped to the list's size, so the last entry ends the loop: "de:fr"
        // gives 0 to 2, then 3 to 5, and start 6 stops it.
        size_t end = std::min(list.find(':', start), list.size());
        std::string entry = withoutCodeset(list.substr(start, end - start));
        if (!entry.empty() && !isPlainC(entry)) languages.push_back(entry);
        start = end + 1;
    }
    if (!languages.empty()) return languages;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = withoutCodeset(environmentValue(name));
        if (value.empty()) continue;
        // Plain C means no preference, and the variables after it are not asked.
        if (isPlainC(value)) return {};
        return {value};
    }
    return {};
}

std::string languageCode(const Locale& locale) { return icuLocale(locale).getLanguage(); }

// A script written in the identifier wins; otherwise ICU's likely one is used, so "zh_TW" gives
// "Hant".
std::string scriptCode(const Locale& locale) {
    icu::Locale parsed = icuLocale(locale);
    if (*parsed.getScript()) return parsed.getScript();
    // Without a language there is nothing to infer a script from.
    if (!*parsed.getLanguage()) return "";
    UErrorCode status = U_ZERO_ERROR;
    parsed.addLikelySubtags(status);
    return U_SUCCESS(status) ? parsed.getScript() : "";
}

// Works like scriptCode: "de_AT" gives "AT", while plain "de" gets the likely region "DE".
std::string regionCode(const Locale& locale) {
    icu::Locale parsed = icuLocale(locale);
    if (*parsed.getCountry()) return parsed.getCountry();
    if (!*parsed.getLanguage()) return "";
    UErrorCode status = U_ZERO_ERROR;
    parsed.addLikelySubtags(status);
    return U_SUCCESS(status) ? parsed.getCountry() : "";
}

// A point stands in when ICU fails or has no symbol, so the result is never empty.
std::string decimalSeparator(const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(icuLocale(locale), status);
    if (U_FAILURE(status)) return ".";
    std::string separator;
    symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(separator);
    return separator.empty() ? "." : separator;
}

}  // namespace varnoli
