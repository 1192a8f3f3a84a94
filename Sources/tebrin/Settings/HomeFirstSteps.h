#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace varnoli {

class PreferencesStore;

// The three things the home window guides a new user through besides dictation, remembered in
// the preferences domain when the features themselves are first used, and the date from which
// the user's first days count. The history popup, the sticky-note board and paste last set the
// marks; the home window only reads them. Main thread.
namespace HomeFirstSteps {

enum class Step { history, stickyNote, pasteLast };

inline constexpr const char* firstShownKey = "home_first_shown_at";

std::string_view rawValue(Step step);  // "history", "stickyNote", "pasteLast"
// Exactly the three raw values; any other text (other case included) gives none.
std::optional<Step> step(std::string_view raw);
std::string_view key(Step step);  // "home_used_history", "home_used_sticky_note", "home_used_paste_last"

// Stores true once, with the one log line "home: first use of <raw value>"; a mark already true
// writes and logs nothing.
void markUsed(Step step, PreferencesStore& defaults);
// The steps whose mark is true.
std::set<Step> used(PreferencesStore& defaults);
// The data folder's birth time when the file system reports one; else the stored fallback when
// above 0; else `now`, stored as the fallback. Seconds since 1970.
double installDate(PreferencesStore& defaults, const std::filesystem::path& dataDirectory, double now);
// The birth time of a folder, none when the file system keeps none.
std::optional<double> birthTime(const std::filesystem::path& path);

}  // namespace HomeFirstSteps
}  // namespace varnoli
