/*
 * Finds interface texts by key in the active language's table, then in the English one, and at
 * last shows the key itself. Tables are read from JSON files, packed into one block and searched
 * by bisection. Switching language builds a complete new state and swaps it in under the mutex,
 * while a look-up works on a shared reference that keeps its table alive. The same mutex guards
 * the English table and the folder override; it is not recursive, so nothing that takes it may be
 * called while it is held.
 */
#include "tebrin/Foundations/L10n.h"

#include "Platform/AppBundle.h"
#include "Platform/BoundedFile.h"
#include "tebrin/Foundations/Logger.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace varnoli {

// Entries hold offsets, not views, because the block may move as it grows. They are worked out
// before the append: in an empty table, "a.b" with "Hi" gives key 0, size 3 and text 3, size 2.
void StringTable::add(std::string_view key, std::string_view text) {
    entries.push_back({uint32_t(bytes.size()), uint32_t(key.size()), uint32_t(bytes.size() + key.size()), uint32_t(text.size())});
    bytes.append(key).append(text);
}

void StringTable::sort() {
    // Only the entries change places; the block stays as it is, so their offsets remain right.
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
    entries.shrink_to_fit();
}

// Relies on sort() having run. The bisection gives the first key not less than the wanted one, so
// equality is still to be checked. The view returned points into the table and lasts only as long
// as its block is unchanged.
std::optional<std::string_view> StringTable::find(std::string_view wanted) const {
    auto found = std::lower_bound(entries.begin(), entries.end(), wanted,
                                  [&](const Entry& entry, std::string_view k) { return key(entry) < k; });
    if (found == entries.end() || key(*found) != wanted) return std::nullopt;
    return text(*found);
}

namespace L10n {

namespace {
namespace fs = std::filesystem;

// These values belong together: replaced as one, they never show a reader the new table with the
// old locale.
struct State {
    std::string activeCode;
    std::shared_ptr<const StringTable> current;
    Locale currentLocale;
};

// apply() runs on the main thread while look-ups run on any thread: the state is an immutable
// value that readers take a reference to under the lock, and apply() replaces as a whole.
std::mutex stateMutex;
std::shared_ptr<const State> state;                              // made on first use
std::optional<std::shared_ptr<const StringTable>> englishTable;  // found once; null when none
std::optional<fs::path> resourcesOverride;

// The application's own table: it holds no texts, so every look-up there goes on to English.
std::shared_ptr<const StringTable> mainTable() {
    static const auto table = std::make_shared<const StringTable>();
    return table;
}

std::shared_ptr<const State> snapshot() {
    std::lock_guard lock(stateMutex);
    if (!state) state = std::make_shared<const State>(State{"en", mainTable(), systemLocale()});
    return state;
}

// The interface language that serves one preferred language of the desktop, if any.
std::optional<std::string> interfaceCode(const std::string& preferred) {
    Locale locale{preferred};
    std::string language = languageCode(locale);
    // Regions play no part: pt_PT also gets "pt-BR".
    if (language == "pt") return "pt-BR";
    // The script may be inferred from the region: zh_TW counts as Hant, zh_CN as Hans.
    if (language == "zh") return scriptCode(locale) == "Hant" ? "zh-Hant" : "zh-Hans";
    for (AppLanguage candidate : allAppLanguages) {
        if (candidate != AppLanguage::system && rawValue(candidate) == language) return language;
    }
    return std::nullopt;
}

}  // namespace

// The locale travels with the text, so an English text shown in another language gets its numbers
// written the English way. A bare key keeps the active locale.
Format localizedFormat(std::string_view key) {
    auto now = snapshot();
    if (auto text = now->current->find(key)) return {std::string(*text), now->currentLocale};
    if (auto english = englishBundle()) {
        if (auto text = english->find(key)) return {std::string(*text), englishLocale()};
    }
    return {std::string(key), now->currentLocale};
}

std::string localized(std::string_view key, const std::vector<FormatArg>& args) {
    Format format = localizedFormat(key);
    // Without arguments the text skips formatText and is shown exactly as stored.
    if (args.empty()) return format.text;
    return formatText(format.text, args, format.locale);
}

// Only 1 takes the singular text; 0, 2 and -1 take the other. The count merely chooses the key, so
// a caller that wants it in the sentence passes it in args as well.
std::string localizedCount(std::string_view many, std::string_view one, int64_t count,
                           const std::vector<FormatArg>& args) {
    return localized(count == 1 ? one : many, args);
}

std::string english(std::string_view key, const std::vector<FormatArg>& args) {
    auto table = englishBundle();
    std::optional<std::string_view> text = table ? table->find(key) : std::nullopt;
    std::string found(text.value_or(key));
    if (args.empty()) return found;
    return formatText(found, args, englishLocale());
}

void apply(AppLanguage language, bool quiet) {
    // All loading happens before the lock is taken: lproj() reaches resourcesDir(), which locks
    // the same mutex, so holding it here would deadlock.
    std::string code = resolve(language);
    auto table = lproj(code);
    if (!table && language != AppLanguage::system && !quiet)
        appLog().log(LogLevel::warn, "l10n: no interface texts for " + code + " here; English texts are shown");
    // A language without a table still becomes the active code with its own locale; the empty
    // table then sends each look-up to English.
    auto next = std::make_shared<const State>(State{code, table ? table : mainTable(), locale(language, code)});
    std::lock_guard lock(stateMutex);
    state = std::move(next);
}

std::string resolve(AppLanguage language) {
    if (language != AppLanguage::system) return std::string(rawValue(language));
    for (const std::string& preferred : preferredLanguages()) {
        if (auto code = interfaceCode(preferred)) return *code;
    }
    return "en";
}

std::shared_ptr<const StringTable> lproj(const std::string& code) {
    fs::path file = resourcesDir() / "l10n" / (code + ".json");
    BoundedFile::Contents contents = BoundedFile::read(file, 16 * 1024 * 1024);
    if (!contents.ok()) return nullptr;
    // With exceptions off, broken JSON yields a discarded value, which the object check below
    // turns into none. Members that are not strings are skipped.
    auto json = nlohmann::json::parse(contents.bytes, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return nullptr;
    auto table = std::make_shared<StringTable>();
    table->code = code;
    for (auto& [key, value] : json.items()) {
        if (value.is_string()) table->add(key, value.get_ref<const std::string&>());
    }
    table->sort();
    table->bytes.shrink_to_fit();
    return table;
}

// With `system`, a de_AT desktop and code "de" share language and script, so de_AT stays. An en_US
// desktop with code "zh-Hant" gets "zh-Hant".
Locale locale(AppLanguage language, const std::string& code) {
    Locale own{code};
    if (language != AppLanguage::system) return own;
    Locale system = systemLocale();
    bool sameLanguage = languageCode(system) == languageCode(own);
    bool sameScript = scriptCode(system) == scriptCode(own);
    return sameLanguage && sameScript ? system : own;
}

// Looks only for the file and does not parse it; an error while checking counts as no texts.
bool hasTexts(AppLanguage language) {
    if (language == AppLanguage::system) return true;
    std::error_code error;
    return fs::is_regular_file(resourcesDir() / "l10n" / (std::string(rawValue(language)) + ".json"), error);
}

std::string activeCode() { return snapshot()->activeCode; }

std::shared_ptr<const StringTable> current() { return snapshot()->current; }

Locale currentLocale() { return snapshot()->currentLocale; }

// The lock is let go while the file is read, since lproj() takes it too. Two threads may therefore
// both load the table; the first to store it wins and both return that one. A null result is
// stored as well, so an absent table is not looked for again.
std::shared_ptr<const StringTable> englishBundle() {
    {
        std::lock_guard lock(stateMutex);
        if (englishTable) return *englishTable;
    }
    auto found = lproj("en");
    std::lock_guard lock(stateMutex);
    if (!englishTable) englishTable = std::move(found);
    return *englishTable;
}

Locale englishLocale() { return Locale{"en"}; }

void setResourcesDir(const fs::path& dir) {
    std::lock_guard lock(stateMutex);
    resourcesOverride = dir;
    englishTable.reset();
    // The next look-up builds the initial state again; tables already handed out live on with
    // their holders.
    state.reset();
}

fs::path resourcesDir() {
    {
        std::lock_guard lock(stateMutex);
        if (resourcesOverride) return *resourcesOverride;
    }
    return app_bundle::resourcesDir();
}

}  // namespace L10n

}  // namespace varnoli
