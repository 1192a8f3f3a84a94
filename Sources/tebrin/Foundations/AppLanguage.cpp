#include "tebrin/Foundations/AppLanguage.h"

#include "tebrin/Foundations/ICULocale.h"
#include "tebrin/Foundations/L10n.h"

#include <algorithm>
#include <memory>
#include <unicode/coll.h>

namespace varnoli {

namespace {

struct Names {
    std::string_view raw;
    std::string_view title;  // empty for `system`, whose title is an interface text
};

constexpr std::array<Names, 14> names = {{
    {"system", ""},
    {"de", "Deutsch"},
    {"en", "English"},
    {"es", "Español"},
    {"fr", "Français"},
    {"it", "Italiano"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"pl", "Polski"},
    {"pt-BR", "Português (Brasil)"},
    {"ru", "Русский"},
    {"th", "ไทย"},
    {"zh-Hans", "简体中文"},
    {"zh-Hant", "繁體中文"},
}};

const Names& namesOf(AppLanguage language) { return names[static_cast<size_t>(language)]; }

}  // namespace

std::string_view rawValue(AppLanguage language) { return namesOf(language).raw; }

std::optional<AppLanguage> parseAppLanguage(std::string_view raw) {
    for (AppLanguage language : allAppLanguages)
        if (rawValue(language) == raw) return language;
    return std::nullopt;
}

std::string title(AppLanguage language) {
    if (language == AppLanguage::system) return L10n::localized("language.system");
    return std::string(namesOf(language).title);
}

std::vector<AppLanguage> menuOrder(AppLanguage selected, const Locale& locale) {
    std::vector<AppLanguage> order{AppLanguage::system};
    if (selected != AppLanguage::system) order.push_back(selected);
    std::vector<AppLanguage> others;
    for (AppLanguage language : allAppLanguages)
        if (language != AppLanguage::system && language != selected) others.push_back(language);

    // Primary strength compares base letters only: case, accents and width make no difference.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icuLocale(locale), status));
    if (U_SUCCESS(status) && collator) {
        collator->setStrength(icu::Collator::PRIMARY);
        std::stable_sort(others.begin(), others.end(), [&](AppLanguage a, AppLanguage b) {
            UErrorCode compareStatus = U_ZERO_ERROR;
            return collator->compareUTF8(namesOf(a).title, namesOf(b).title, compareStatus) == UCOL_LESS;
        });
    }
    order.insert(order.end(), others.begin(), others.end());
    return order;
}

}  // namespace varnoli
