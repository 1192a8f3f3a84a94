#pragma once
#include <string>
#include <vector>

namespace varnoli {

// A locale by its identifier, in ICU's form ("fr_CA", "en_US_POSIX") or as a language tag
// ("pt-BR", "zh-Hans"); the formatting rules behind it come from ICU when they are needed.
struct Locale {
    std::string identifier;
    friend bool operator==(const Locale&, const Locale&) = default;
};

// The desktop's locale for formatting: LC_ALL, else LC_NUMERIC, else LANG, without the codeset
// and modifier ("fr_CA.UTF-8" gives "fr_CA"); "en_US_POSIX" when none is set or it is C/POSIX.
// Reads the environment on every call.
Locale systemLocale();

// The user's preferred languages in order, without codeset and modifier: the entries of LANGUAGE
// (colon-separated), else the first of LC_ALL, LC_MESSAGES, LANG that is set; "C" and "POSIX"
// name no language. Reads the environment on every call.
std::vector<std::string> preferredLanguages();

// Parts of a locale: the language code ("fr"), and the script, written or else the likely one
// ("Hant" for zh_TW, "Latn" for fr_CA); empty when absent.
std::string languageCode(const Locale& locale);
std::string scriptCode(const Locale& locale);
// The region, written or else the one where the language is most spoken ("US" for en, "JP" for
// ja); empty when absent.
std::string regionCode(const Locale& locale);

// The locale's decimal separator ("," for de), "." when the locale has none of its own.
std::string decimalSeparator(const Locale& locale);

}  // namespace varnoli
