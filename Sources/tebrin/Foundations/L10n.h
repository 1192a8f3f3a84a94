#pragma once
#include "tebrin/Foundations/AppLanguage.h"
#include "tebrin/Foundations/Locale.h"
#include "tebrin/Foundations/TextFormat.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// One language's interface texts by dot-path key, read from "<code>.json" in the resources'
// "l10n" folder (a flat JSON object of key -> text).
struct StringTable {
    std::string code;  // empty for the application's own table, which holds no texts
    // The keys and texts back to back in one block, with where each pair lies, in key order: a
    // table of some 1,400 texts is one block, not three allocations a text.
    struct Entry {
        uint32_t key, keySize, text, textSize;
    };
    std::string bytes;
    std::vector<Entry> entries;

    void add(std::string_view key, std::string_view text);
    void sort();  // once the texts are added, before the first find
    std::optional<std::string_view> find(std::string_view key) const;
    std::string_view key(const Entry& entry) const { return std::string_view(bytes).substr(entry.key, entry.keySize); }
    std::string_view text(const Entry& entry) const { return std::string_view(bytes).substr(entry.text, entry.textSize); }
};

// Interface texts in the chosen language, falling back to English and then to the key itself.
// The state below starts as English over the application's own table with the desktop's locale,
// and changes only through apply(); look-ups may run on any thread.
namespace L10n {

struct Format {
    std::string text;  // the unformatted text
    Locale locale;     // the locale of the table the text came from
};

std::string localized(std::string_view key, const std::vector<FormatArg>& args = {});
// A count in a sentence: the text of `one` for a count of exactly one, else that of `many`. A
// language without plural forms gives both keys the same text.
std::string localizedCount(std::string_view many, std::string_view one, int64_t count,
                           const std::vector<FormatArg>& args);
Format localizedFormat(std::string_view key);
std::string english(std::string_view key, const std::vector<FormatArg>& args = {});

// Switches to the language for every later look-up; the program entry and the shell call it. A
// language without texts here is logged as a warning unless `quiet` (a command that only prints).
void apply(AppLanguage language, bool quiet = false);
// The language's code; for `system` the first of the desktop's preferred languages that has an
// interface language ("en" when none has).
std::string resolve(AppLanguage language);
// The table of a code; none when its file is absent or unreadable.
std::shared_ptr<const StringTable> lproj(const std::string& code);
// Whether the program has the language's texts (`system` always has: it finds its own way).
bool hasTexts(AppLanguage language);
// The formatting locale: the code's own, except that `system` keeps the desktop's locale (with
// its regional settings) when its language and script are the code's.
Locale locale(AppLanguage language, const std::string& code);

std::string activeCode();                       // "en" until the first apply()
std::shared_ptr<const StringTable> current();   // the active language's table
Locale currentLocale();
std::shared_ptr<const StringTable> englishBundle();  // found once; none without an English table
Locale englishLocale();                              // "en"

// Where the tables are looked for: app_bundle::resourcesDir() unless set here. Setting it forgets
// the English table found so far and starts over from the initial state (for tests).
void setResourcesDir(const std::filesystem::path& dir);
std::filesystem::path resourcesDir();

}  // namespace L10n

}  // namespace varnoli
