#pragma once
#include "tebrin/Foundations/Locale.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// The interface languages the user can choose; `system` follows the desktop's preferred languages.
enum class AppLanguage { system, de, en, es, fr, it, ja, ko, pl, ptBR, ru, th, zhHans, zhHant };

// Every case, in declaration order.
inline constexpr std::array<AppLanguage, 14> allAppLanguages = {
    AppLanguage::system, AppLanguage::de, AppLanguage::en,     AppLanguage::es,     AppLanguage::fr,
    AppLanguage::it,     AppLanguage::ja, AppLanguage::ko,     AppLanguage::pl,     AppLanguage::ptBR,
    AppLanguage::ru,     AppLanguage::th, AppLanguage::zhHans, AppLanguage::zhHant};

// The stored text and language code: "system", "de", ..., "pt-BR", "zh-Hans", "zh-Hant".
std::string_view rawValue(AppLanguage language);
// Exactly one of the fourteen raw values, case-sensitive; none for anything else.
std::optional<AppLanguage> parseAppLanguage(std::string_view raw);

// The language's name in its own script; for `system` the interface text of "language.system".
std::string title(AppLanguage language);

// The rows of the language menu: `system`, the selected language, then the others by title in
// the locale's collation, ignoring case, diacritics and character width.
std::vector<AppLanguage> menuOrder(AppLanguage selected, const Locale& locale);

}  // namespace varnoli
