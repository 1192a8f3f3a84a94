#include "tebrin/Settings/Config.h"

#include "Platform/PreferencesStore.h"
#include "Platform/XdgDirs.h"
#include "TebrinAPI/Foundations/PlistValue.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Settings/DictionaryLanguage.h"
#include "tebrin/Settings/LegacyRecordKeys.h"
#include "tebrin/Settings/LegacyVoiceKeys.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/OncePerProcess.h"
#include "tebrin/Settings/ConfigFields.h"
#include "tebrin/Settings/DictationFiles.h"
#include "tebrin/Settings/Preferences.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>

namespace varnoli {
namespace {
using json = nlohmann::json;
using namespace config_fields;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Written out for clang 14, which does not yet deduce an aggregate's arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// ---- The domain ----

// The settings cannot work without their domain, and falling back to another domain could touch
// the user's real settings, so the process stops here. The log is not used: it reads the domain.
[[noreturn]] void stopWithoutDomain(const std::string& message) {
    std::fputs(("varnoli: fatal error: " + message + "\n").c_str(), stderr);
    std::_Exit(1);
}

ResolvedDefaults chooseDomain() {
    std::string suite = trimmed(xdg::environment("TEBRIN_DEFAULTS_SUITE").value_or(""));
    if (!suite.empty()) {
        auto store = openPreferencesDomain(suite);
        if (!store)
            stopWithoutDomain("TEBRIN_DEFAULTS_SUITE=\"" + suite +
                              "\" is not a usable preferences suite name; refusing to fall back to the real settings "
                              "domain");
        return {store.release(), suite};  // kept for the whole process
    }
    // Whether the program runs from its installed prefix or from elsewhere (the build tree, a copied
    // binary), the application's domain is the same file here, so both read the same settings.
    auto store = openApplicationPreferences();
    if (!store) stopWithoutDomain(std::string("could not open the preferences domain ") + applicationPreferencesDomain);
    return {store.release(), applicationPreferencesDomain};
}

OncePerProcess<ResolvedDefaults> chosenDomain;

PreferencesStore& store() { return *Config::resolvedDefaults().store; }

std::string languageDefault(AppLanguage language) {
    return DictionaryStore::canonicalLanguage(L10n::resolve(language));
}

// A JSON object that stands for bytes or a date rather than a dictionary.
bool isDataOrDate(const json& value) {
    return value.is_object() && value.size() == 1 && (value.contains("$data") || value.contains("$date"));
}
bool isDictionary(const json& value) { return value.is_object() && !isDataOrDate(value); }

// ---- Clipboard settings: lenient readers, silent on refusal ----

std::vector<std::string> readList(const json& stored, size_t limit) {
    std::vector<std::string> list;
    std::set<std::string> taken;
    for (const json& element : stored) {
        if (list.size() >= limit) break;
        if (!element.is_string()) continue;
        std::string text = trimmed(element.get_ref<const std::string&>());
        if (text.empty() || !taken.insert(text).second) continue;
        list.push_back(std::move(text));
    }
    return list;
}

std::map<std::string, std::string> readMap(const json& stored) {
    std::map<std::string, std::string> map;
    for (const auto& [key, value] : stored.items()) {
        std::string folded = lowercasedASCII(trimmed(key));
        if (!folded.empty() && value.is_string()) map[folded] = value.get<std::string>();
    }
    return map;
}

template <class T>
T clampedTo(const Field& field, T value) {
    return field.clamp ? std::clamp(value, T(field.clamp->first), T(field.clamp->second)) : value;
}

void readClipboardField(Config& config, const Field& field, const json& stored) {
    std::visit(Overloaded{
                   [&](bool Config::*m) {
                       if (auto v = PlistValue::boolean(stored)) config.*m = *v;
                   },
                   [&](int64_t Config::*m) {
                       if (auto v = PlistValue::integer(stored)) config.*m = clampedTo(field, *v);
                   },
                   [&](double Config::*m) {
                       if (auto v = PlistValue::double_(stored)) config.*m = clampedTo(field, *v);
                   },
                   [&](std::string Config::*m) {
                       if (!stored.is_string()) return;
                       std::string text = trimmed(stored.get_ref<const std::string&>());
                       if (!(text.empty() && field.blankKeepsDefault)) config.*m = std::move(text);
                   },
                   [&](StringList Config::*m) {
                       if (stored.is_array()) config.*m = readList(stored, 500);
                   },
                   [&](StringMap Config::*m) {
                       if (isDictionary(stored)) config.*m = readMap(stored);
                   },
                   [&](HistoryTTL Config::*m) {
                       if (auto days = PlistValue::integer(stored))
                           if (auto ttl = historyTTLFromDays(*days)) config.*m = *ttl;
                   },
                   [&]<class E>(E Config::*m) {
                       if (!stored.is_string()) return;
                       if (auto value = parseCase(stored.get_ref<const std::string&>(), E{})) config.*m = *value;
                   },
               },
               field.member);
}

// Whether a stored clipboard value is one the load refuses; such a value survives a save that
// leaves its setting at the default, so a value this version cannot read is not lost.
bool isRejected(const Field& field, const json& stored) {
    if (stored.is_null()) return false;
    return std::visit(Overloaded{
                          [&](bool Config::*) { return !PlistValue::boolean(stored); },
                          [&](int64_t Config::*) { return !PlistValue::integer(stored); },
                          [&](double Config::*) { return !PlistValue::double_(stored); },
                          [&](std::string Config::*) { return !stored.is_string(); },
                          [&](StringList Config::*) { return !stored.is_array(); },
                          [&](StringMap Config::*) { return !isDictionary(stored); },
                          [&](HistoryTTL Config::*) {
                              auto days = PlistValue::integer(stored);
                              return !days || !historyTTLFromDays(*days);
                          },
                          [&]<class E>(E Config::*) {
                              return !stored.is_string() || !parseCase(stored.get_ref<const std::string&>(), E{});
                          },
                      },
                      field.member);
}

// The form in which a field is written to the domain.
json storedForm(const Config& config, const Member& member) {
    return std::visit(Overloaded{
                          [&](HistoryTTL Config::*m) { return json(days(config.*m)); },
                          [&]<class T>(T Config::*m) -> json {
                              if constexpr (std::is_enum_v<T>) return std::string(rawValue(config.*m));
                              else return config.*m;
                          },
                      },
                      member);
}

bool sameValue(const Config& a, const Config& b, const Member& member) {
    return std::visit([&](auto m) { return a.*m == b.*m; }, member);
}

// ---- Dictation settings: typed readers, then each key's rule ----

RecordPress normalizeCase(std::string_view raw, RecordPress) { return Config::normalizeRecordPress(raw); }
DictationFinish normalizeCase(std::string_view raw, DictationFinish) { return Config::normalizeDictationFinish(raw); }
ListeningDisplay normalizeCase(std::string_view raw, ListeningDisplay) {
    return Config::normalizeListeningDisplay(raw);
}
SettingsWindowMode normalizeCase(std::string_view raw, SettingsWindowMode) {
    return Config::normalizeSettingsWindowMode(raw);
}

// Lays one stored dictation value over the record; false when the key is missing or unreadable.
bool readDictationField(Config& config, const Field& field) {
    return std::visit(Overloaded{
                          [&](bool Config::*m) {
                              auto v = Preferences::readBool(field.key);
                              if (v) config.*m = *v;
                              return v.has_value();
                          },
                          [&](int64_t Config::*m) {
                              auto v = Preferences::readInt(field.key);
                              if (v) config.*m = field.wholeRule ? field.wholeRule(*v) : *v;
                              return v.has_value();
                          },
                          [&](double Config::*m) {
                              auto v = Preferences::readDouble(field.key);
                              if (!v || (field.finiteOnly && !std::isfinite(*v))) return false;
                              config.*m = field.realRule ? field.realRule(*v) : *v;
                              return true;
                          },
                          [&](std::string Config::*m) {
                              auto v = Preferences::readString(field.key);
                              if (v) config.*m = field.textRule ? field.textRule(*v) : *v;
                              return v.has_value();
                          },
                          [&]<class T>(T Config::*m) {
                              if constexpr (requires { normalizeCase(std::string_view(), T{}); }) {
                                  auto v = Preferences::readString(field.key);
                                  if (v) config.*m = normalizeCase(*v, T{});
                                  return v.has_value();
                              } else {
                                  return false;  // no dictation setting has another type
                              }
                          },
                      },
                      field.member);
}

// ---- The snapshot ----

struct Snapshot {
    std::mutex lock;  // guards value only; never held while the domain is read, except once
    std::optional<Config> value;
};

Snapshot& snapshot() {
    static Snapshot* shared = new Snapshot;  // lives for the whole process
    return *shared;
}

// The settings file as the last read of the domain found it. Apart from the snapshot, whose lock
// is held while the first record is read.
struct FileState {
    std::mutex lock;
    std::optional<std::string> unreadable;
};

FileState& fileState() {
    static FileState* shared = new FileState;  // lives for the whole process
    return *shared;
}

// Says once in the log that the settings file cannot be read, and once that it can again.
void noteReadability(const std::optional<std::string>& unreadable) {
    FileState& state = fileState();
    {
        std::lock_guard guard(state.lock);
        if (state.unreadable == unreadable) return;
        state.unreadable = unreadable;
    }
    if (unreadable)
        appLog().log(LogLevel::error, "settings: " + *unreadable +
                                          "; the default settings are in force, clipboard recording is paused and the "
                                          "file is not written over until it can be read");
    else
        appLog().log(LogLevel::info, "settings: " + preferencesFile(Config::resolvedDefaults().domain).string() +
                                         " can be read again");
}

// Steps 1 to 4 of a reload: the prompt files once per process, the domain afresh, the record, and
// the log's debug flag.
Config loadFresh() {
    DictationFiles::prepareIfNeeded();
    store().synchronize();
    const std::optional<std::string> unreadable = store().unreadable();
    noteReadability(unreadable);
    Config config;
    for (const Field& field : clipboardFields()) readClipboardField(config, field, store().value(field.key));
    // The defaults stand in for settings that cannot be read: without the user's list of ignored
    // applications, copies from them must not be recorded.
    if (unreadable) config.historyPaused = true;
    config = Config::loadDictationSettings(config);
    appLog().setDebugEnabled(config.debugLog || DebugLog::isEnabled());
    return config;
}

}  // namespace

Config::Config()
    : spokenLanguage(languageDefault(AppLanguage::system)), dictionaryTargetLanguage(spokenLanguage) {}

const ResolvedDefaults& Config::resolvedDefaults() { return chosenDomain.get(chooseDomain); }

void Config::forgetDomain() {
    chosenDomain.forget();  // the store it held stays open for whoever still holds it
    DictationFiles::forgetPrepared();
    Snapshot& shared = snapshot();
    std::lock_guard guard(shared.lock);
    shared.value.reset();
}

Config Config::loadDictationSettings(const Config& base) {
    LegacyRecordKeys::migrate();
    LegacyVoiceKeys::migrate();
    Config config = base;
    for (const Field& field : dictationFields()) {
        // An administrator's policy: only a value forced by a managed profile counts.
        if (field.key == rawValue(Key::varnoliServerDisabled) && !store().isForced(field.key)) continue;
        bool present = readDictationField(config, field);
        // Both languages follow the interface language until one is stored.
        if (!present && field.key == rawValue(Key::spokenLanguage))
            config.spokenLanguage = languageDefault(base.language);
        if (!present && field.key == rawValue(Key::dictionaryTargetLanguage))
            config.dictionaryTargetLanguage = languageDefault(base.language);
    }
    return config;
}

std::map<Config::Key, json> Config::storedValues() const {
    std::map<Key, json> values;
    for (const Field& field : dictationFields()) values[*parseConfigKey(field.key)] = storedForm(*this, field.member);
    return values;
}

Config Config::reload() {
    Config config = loadFresh();
    Snapshot& shared = snapshot();
    std::lock_guard guard(shared.lock);
    shared.value = config;  // a first build of its own would be replaced at once, so none is made
    return config;
}

Config Config::readFresh() { return loadFresh(); }

std::optional<std::string> Config::unreadableSettings() {
    FileState& state = fileState();
    std::lock_guard guard(state.lock);
    return state.unreadable;
}

Config Config::current() {
    Snapshot& shared = snapshot();
    std::lock_guard guard(shared.lock);
    if (!shared.value) shared.value = loadFresh();
    return *shared.value;
}

bool Config::save() const {
    // A record read while the file could not be read holds defaults, not the user's settings.
    if (auto unreadable = unreadableSettings()) {
        appLog().log(LogLevel::error, "cannot save settings: " + *unreadable + "; it is not written over");
        return false;
    }
    const Config defaults;
    for (const Field& field : clipboardFields()) {
        if (!sameValue(*this, defaults, field.member)) store().set(field.key, storedForm(*this, field.member));
        else if (!isRejected(field, store().value(field.key))) store().remove(field.key);
    }

    // The language defaults follow this record's interface language, as the load derives them.
    auto defaultValues = defaults.storedValues();
    defaultValues[Key::spokenLanguage] = languageDefault(language);
    defaultValues[Key::dictionaryTargetLanguage] = languageDefault(language);
    for (const auto& [key, value] : storedValues()) {
        if (key == Key::varnoliServerDisabled) continue;  // a policy, never the user's to store
        std::string name(rawValue(key));
        if (value == defaultValues[key]) store().remove(name);
        else store().set(name, value);
    }

    if (!store().synchronize()) {
        appLog().log(LogLevel::error, "cannot save settings: the preferences daemon refused a write to " +
                                          resolvedDefaults().domain);
        return false;
    }
    Snapshot& shared = snapshot();
    std::lock_guard guard(shared.lock);
    shared.value = *this;
    return true;
}

}  // namespace varnoli
