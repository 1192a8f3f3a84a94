#include "tebrin/Settings/ConfigFields.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/DictionaryLanguage.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace varnoli::config_fields {
namespace {
std::string trimmedRule(std::string_view raw) { return trimmed(raw); }
std::string canonicalLanguageRule(std::string_view raw) {
    return DictionaryStore::canonicalLanguage(std::string(raw));
}
std::string backgroundColorRule(std::string_view raw) { return Config::normalizeHUDColor(raw, "#000000"); }
std::string whiteColorRule(std::string_view raw) { return Config::normalizeHUDColor(raw, "#FFFFFF"); }
int64_t notNegative(int64_t value) { return value < 0 ? 0 : value; }

// The stored insert mode keeps only the two modes the insertion controller knows: "off" keeps
// transcripts out of the application in front, anything else types them.
std::string insertModeRule(std::string_view raw) {
    std::string mode = lowercasedASCII(trimmed(raw));
    if (mode == "off") return "off";
    if (mode != "type" && !mode.empty() && appLog().debugEnabled())
        appLog().log(LogLevel::debug, "dictation: varnoli_insert_mode '" + std::string(raw) +
                                          "' is not one of off, type — falling back to type");
    return "type";
}

// The markers a row's rule column holds besides a rule function (ConfigSettings.inc says what
// each means).
struct None {};
struct Cases {};
struct Finite {};
struct BlankKeepsDefault {};
constexpr None none;
constexpr Cases cases;
constexpr Finite finite;
constexpr BlankKeepsDefault blankKeepsDefault;
using Range = std::pair<double, double>;
constexpr Range clampTo(double low, double high) { return {low, high}; }

Field field(const char* name, const char* key, Member member) {
    Field row;
    row.name = name;
    row.key = key;
    row.member = member;
    return row;
}

// One row's field, by the type of its member and the kind of its rule: a rule that does not fit
// the member's type is a compile error.
template <class T>
    requires(!std::is_enum_v<T>)
Field field(const char* name, const char* key, T Config::*member, None) {
    return field(name, key, member);
}
template <class E>
    requires std::is_enum_v<E>
Field field(const char* name, const char* key, E Config::*member, Cases) {
    return field(name, key, member);
}
Field field(const char* name, const char* key, std::string Config::*member, TextRule rule) {
    Field row = field(name, key, member);
    row.textRule = rule;
    return row;
}
Field field(const char* name, const char* key, int64_t Config::*member, WholeRule rule) {
    Field row = field(name, key, member);
    row.wholeRule = rule;
    return row;
}
Field field(const char* name, const char* key, double Config::*member, RealRule rule) {
    Field row = field(name, key, member);
    row.realRule = rule;
    return row;
}
Field field(const char* name, const char* key, double Config::*member, Finite) {
    Field row = field(name, key, member);
    row.finiteOnly = true;
    return row;
}
template <class T>
    requires std::is_arithmetic_v<T>
Field field(const char* name, const char* key, T Config::*member, Range range) {
    Field row = field(name, key, member);
    row.clamp = range;
    return row;
}
Field field(const char* name, const char* key, std::string Config::*member, BlankKeepsDefault) {
    Field row = field(name, key, member);
    row.blankKeepsDefault = true;
    return row;
}

}  // namespace

const std::vector<Field>& dictationFields() {
    static const std::vector<Field> fields = {
#define DICTATION_SETTING(key, preferenceKey, member, type, reset, rule, value) \
    field(#member, preferenceKey, &Config::member, rule),
#include "tebrin/Settings/ConfigSettings.inc"
    };
    return fields;
}

const std::vector<Field>& clipboardFields() {
    static const std::vector<Field> fields = {
#define CLIPBOARD_SETTING(member, preferenceKey, type, rule, value) field(#member, preferenceKey, &Config::member, rule),
#include "tebrin/Settings/ConfigSettings.inc"
    };
    return fields;
}

std::string caseName(RecordPress value) { return std::string(rawValue(value)); }
std::string caseName(DictationFinish value) { return std::string(rawValue(value)); }
std::string caseName(ListeningDisplay value) {
    return value == ListeningDisplay::realtimeHandsfree ? "realtimeHandsfree" : std::string(rawValue(value));
}
std::string caseName(SettingsWindowMode value) { return std::string(rawValue(value)); }
std::string caseName(EditorReturnMode value) { return std::string(rawValue(value)); }
std::string caseName(ClickPasteMode value) { return std::string(rawValue(value)); }
std::string caseName(AppAppearance value) { return std::string(rawValue(value)); }
std::string caseName(AppLanguage value) {
    switch (value) {
    case AppLanguage::ptBR: return "ptBR";
    case AppLanguage::zhHans: return "zhHans";
    case AppLanguage::zhHant: return "zhHant";
    default: return std::string(rawValue(value));
    }
}
std::string caseName(HistorySortOrder value) { return std::string(rawValue(value)); }

std::string realText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Plain decimals between 1e-4 and 2^53, exponent form outside, as the platform prints reals.
    double magnitude = std::fabs(value);
    bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace varnoli::config_fields
