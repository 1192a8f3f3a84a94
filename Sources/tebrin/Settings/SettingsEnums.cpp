/*
 * Converts the settings enums to their stored texts and back. Each text parser passes its enum's
 * case array to parseRawValue, so the arrays and the rawValue overloads have to agree. HistoryTTL
 * differs: it is read back from a day count, and its case name serves to build the key of its
 * interface text.
 */
#include "tebrin/Settings/SettingsEnums.h"

#include "tebrin/Foundations/L10n.h"
#include "TebrinAPI/Foundations/RawValue.h"

namespace varnoli {
// Anything but basic comes out as "advanced", so a third case would need its own branch here.
std::string_view rawValue(SettingsWindowMode mode) { return mode == SettingsWindowMode::basic ? "basic" : "advanced"; }
std::optional<SettingsWindowMode> parseSettingsWindowMode(std::string_view raw) {
    return parseRawValue(allSettingsWindowModes, raw);
}

std::string_view rawValue(EditorReturnMode mode) { return mode == EditorReturnMode::commit ? "commit" : "newline"; }
std::optional<EditorReturnMode> parseEditorReturnMode(std::string_view raw) {
    return parseRawValue(allEditorReturnModes, raw);
}

std::string_view rawValue(ClickPasteMode mode) { return mode == ClickPasteMode::single ? "single" : "double"; }
std::optional<ClickPasteMode> parseClickPasteMode(std::string_view raw) { return parseRawValue(allClickPasteModes, raw); }

std::string_view rawValue(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::system: return "system";
    case AppAppearance::light: return "light";
    case AppAppearance::dark: return "dark";
    }
    // Reached only by a value outside the listed cases, such as one cast from an integer.
    return "system";
}
std::optional<AppAppearance> parseAppAppearance(std::string_view raw) { return parseRawValue(allAppAppearances, raw); }

std::string_view rawValue(HistorySortOrder order) {
    switch (order) {
    case HistorySortOrder::lastCopiedAt: return "lastCopiedAt";
    case HistorySortOrder::firstCopiedAt: return "firstCopiedAt";
    case HistorySortOrder::copyCount: return "copyCount";
    }
    return "lastCopiedAt";
}
std::optional<HistorySortOrder> parseHistorySortOrder(std::string_view raw) {
    return parseRawValue(allHistorySortOrders, raw);
}

// Exact matches only: 30 gives days30, 31 gives none, and 0 gives off rather than none. The
// parameter is not called days because that would hide the function called in the loop.
std::optional<HistoryTTL> historyTTLFromDays(int64_t count) {
    for (HistoryTTL ttl : allHistoryTTLs)
        if (days(ttl) == count) return ttl;
    return std::nullopt;
}

std::string_view caseName(HistoryTTL ttl) {
    switch (ttl) {
    case HistoryTTL::off: return "off";
    case HistoryTTL::day1: return "day1";
    case HistoryTTL::days7: return "days7";
    case HistoryTTL::days30: return "days30";
    case HistoryTTL::days90: return "days90";
    case HistoryTTL::year1: return "year1";
    }
    return "off";
}

// For days7 the key is "settings.storage.ttl.days7", so changing a case name also changes the key
// looked up.
std::string title(HistoryTTL ttl) { return L10n::localized("settings.storage.ttl." + std::string(caseName(ttl))); }

std::string_view rawValue(PopupShortcut shortcut) {
    switch (shortcut) {
    case PopupShortcut::pin: return "pin";
    case PopupShortcut::pinFilter: return "pinFilter";
    case PopupShortcut::copy: return "copy";
    // delete is a C++ keyword, hence the underscore in the case name; the stored text goes without
    // it.
    case PopupShortcut::delete_: return "delete";
    case PopupShortcut::open: return "open";
    case PopupShortcut::edit: return "edit";
    case PopupShortcut::dictationFilter: return "dictationFilter";
    }
    return "pin";
}
std::optional<PopupShortcut> parsePopupShortcut(std::string_view raw) { return parseRawValue(allPopupShortcuts, raw); }

}  // namespace varnoli
