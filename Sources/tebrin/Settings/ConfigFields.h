#pragma once
// The settings record as a table: one row per field, in declaration order, with its preference key
// and how it is read, made from the rows of ConfigSettings.inc. Loading, saving, the stored values
// and the debug lines all walk this table. For the settings code only.
#include "tebrin/Settings/Config.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace varnoli::config_fields {

using StringMap = Config::StringMap;
using StringList = Config::StringList;

// A pointer to one field of the record, of any of its types.
using Member =
    std::variant<std::string Config::*, bool Config::*, int64_t Config::*, double Config::*, StringList Config::*,
                 StringMap Config::*, RecordPress Config::*, DictationFinish Config::*, ListeningDisplay Config::*,
                 SettingsWindowMode Config::*, EditorReturnMode Config::*, ClickPasteMode Config::*,
                 AppAppearance Config::*, AppLanguage Config::*, HistoryTTL Config::*, HistorySortOrder Config::*>;

using TextRule = std::string (*)(std::string_view raw);
using WholeRule = int64_t (*)(int64_t value);
using RealRule = double (*)(double value);

struct Field {
    std::string name;  // the field's name, as debug lines show it
    std::string key;   // the preference key
    Member member;

    // Dictation settings: the rule applied to a value that was read (none: taken as read).
    TextRule textRule = nullptr;
    WholeRule wholeRule = nullptr;
    RealRule realRule = nullptr;
    bool finiteOnly = false;  // a real that is not finite counts as missing

    // Clipboard settings: the closed range a number read is clamped to, and whether a text that
    // is empty after trimming leaves the default.
    std::optional<std::pair<double, double>> clamp;
    bool blankKeepsDefault = false;
};

const std::vector<Field>& dictationFields();  // 90, in the order of Config::Key
const std::vector<Field>& clipboardFields();  // 66

// The enumerations of the record, parsed exactly from their raw text; the second argument only
// chooses the enumeration.
inline std::optional<RecordPress> parseCase(std::string_view raw, RecordPress) { return parseRecordPress(raw); }
inline std::optional<DictationFinish> parseCase(std::string_view raw, DictationFinish) {
    return parseDictationFinish(raw);
}
inline std::optional<ListeningDisplay> parseCase(std::string_view raw, ListeningDisplay) {
    return parseListeningDisplay(raw);
}
inline std::optional<SettingsWindowMode> parseCase(std::string_view raw, SettingsWindowMode) {
    return parseSettingsWindowMode(raw);
}
inline std::optional<EditorReturnMode> parseCase(std::string_view raw, EditorReturnMode) {
    return parseEditorReturnMode(raw);
}
inline std::optional<ClickPasteMode> parseCase(std::string_view raw, ClickPasteMode) {
    return parseClickPasteMode(raw);
}
inline std::optional<AppAppearance> parseCase(std::string_view raw, AppAppearance) { return parseAppAppearance(raw); }
inline std::optional<AppLanguage> parseCase(std::string_view raw, AppLanguage) { return parseAppLanguage(raw); }
inline std::optional<HistorySortOrder> parseCase(std::string_view raw, HistorySortOrder) {
    return parseHistorySortOrder(raw);
}

// The name of an enumeration case in the code ("realtimeHandsfree", "ptBR"); HistoryTTL has its own.
std::string caseName(RecordPress value);
std::string caseName(DictationFinish value);
std::string caseName(ListeningDisplay value);
std::string caseName(SettingsWindowMode value);
std::string caseName(EditorReturnMode value);
std::string caseName(ClickPasteMode value);
std::string caseName(AppAppearance value);
std::string caseName(AppLanguage value);
std::string caseName(HistorySortOrder value);

// A real in its shortest form that reads back exactly, whole numbers with ".0" (168.0, 0.4).
std::string realText(double value);

}  // namespace varnoli::config_fields
