#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The closed sets of the settings record. Each is stored as its raw value and parsed back by
// exact comparison (case-sensitive, untrimmed); the arrays list the cases in declaration order,
// which is the order the settings panes show them in.
namespace varnoli {

// Whether the clipboard settings window shows its basic or its advanced layout.
enum class SettingsWindowMode { basic, advanced };
inline constexpr std::array<SettingsWindowMode, 2> allSettingsWindowModes = {SettingsWindowMode::basic,
                                                                             SettingsWindowMode::advanced};
std::string_view rawValue(SettingsWindowMode mode);  // "basic", "advanced"
std::optional<SettingsWindowMode> parseSettingsWindowMode(std::string_view raw);

// What Return does in the popup's text editor.
enum class EditorReturnMode { commit, newline };
inline constexpr std::array<EditorReturnMode, 2> allEditorReturnModes = {EditorReturnMode::commit,
                                                                         EditorReturnMode::newline};
std::string_view rawValue(EditorReturnMode mode);
std::optional<EditorReturnMode> parseEditorReturnMode(std::string_view raw);

// Whether a single or a double click on a popup row pastes it.
enum class ClickPasteMode { single, double_ };
inline constexpr std::array<ClickPasteMode, 2> allClickPasteModes = {ClickPasteMode::single, ClickPasteMode::double_};
std::string_view rawValue(ClickPasteMode mode);  // "single", "double"
std::optional<ClickPasteMode> parseClickPasteMode(std::string_view raw);

// Light, dark or the desktop's appearance for the system's windows.
enum class AppAppearance { system, light, dark };
inline constexpr std::array<AppAppearance, 3> allAppAppearances = {AppAppearance::system, AppAppearance::light,
                                                                   AppAppearance::dark};
std::string_view rawValue(AppAppearance appearance);
std::optional<AppAppearance> parseAppAppearance(std::string_view raw);

// The order of the history list.
enum class HistorySortOrder { lastCopiedAt, firstCopiedAt, copyCount };
inline constexpr std::array<HistorySortOrder, 3> allHistorySortOrders = {
    HistorySortOrder::lastCopiedAt, HistorySortOrder::firstCopiedAt, HistorySortOrder::copyCount};
std::string_view rawValue(HistorySortOrder order);
std::optional<HistorySortOrder> parseHistorySortOrder(std::string_view raw);

// The lifetime of unpinned history rows; the raw value is the number of days ("historyTTLDays").
enum class HistoryTTL : int64_t { off = 0, day1 = 1, days7 = 7, days30 = 30, days90 = 90, year1 = 365 };
inline constexpr std::array<HistoryTTL, 6> allHistoryTTLs = {HistoryTTL::off,    HistoryTTL::day1,
                                                             HistoryTTL::days7,  HistoryTTL::days30,
                                                             HistoryTTL::days90, HistoryTTL::year1};
inline constexpr int64_t days(HistoryTTL ttl) { return static_cast<int64_t>(ttl); }
std::optional<HistoryTTL> historyTTLFromDays(int64_t days);  // only the six day counts
std::string_view caseName(HistoryTTL ttl);                   // "off", "day1", ... "year1"
std::string title(HistoryTTL ttl);                           // interface text "settings.storage.ttl.<case>"

// The popup's action shortcuts; the raw value begins the names of their two settings
// ("<raw>KeyCode", "<raw>Modifiers").
enum class PopupShortcut { pin, pinFilter, copy, delete_, open, edit, dictationFilter };
inline constexpr std::array<PopupShortcut, 7> allPopupShortcuts = {
    PopupShortcut::pin,  PopupShortcut::pinFilter, PopupShortcut::copy,           PopupShortcut::delete_,
    PopupShortcut::open, PopupShortcut::edit,      PopupShortcut::dictationFilter};
std::string_view rawValue(PopupShortcut shortcut);  // "pin", ..., "delete", ...
std::optional<PopupShortcut> parsePopupShortcut(std::string_view raw);

}  // namespace varnoli
