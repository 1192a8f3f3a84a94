#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

// The application's own preferences domain.
inline constexpr const char* applicationPreferencesDomain = "jp.varnoli.app";
// The file that holds a domain's values: $XDG_CONFIG_HOME/varnoli/<domain>.json.
std::filesystem::path preferencesFile(const std::string& domain);
// The largest domain file read; a larger one counts as a file that cannot be read.
inline constexpr int64_t maxPreferencesFileBytes = 4 * 1024 * 1024;

// One preferences domain: a JSON object of key -> value in $XDG_CONFIG_HOME/varnoli/<domain>.json,
// shared by every process of the user and plain enough to edit by hand. Values keep JSON's own
// kinds (true/false, integers, reals, texts, arrays, objects); bytes are {"$data": base64} and
// dates {"$date": ISO 8601}. A read-only managed file, /etc/xdg/varnoli/managed/<domain>.json
// (the folder can be moved with VARNOLI_MANAGED_PREFS_DIR), forces values over the user's own.
// Every operation may be called from any thread.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    virtual const std::string& domain() const = 0;
    // The value in force, null when the key is absent: a managed value, else this object's own
    // change not yet synchronised, else the file's value. Sees another process's writes.
    virtual nlohmann::json value(const std::string& key) = 0;
    // Seen by value() at once; written by synchronize(). A null value removes the key.
    virtual void set(const std::string& key, const nlohmann::json& value) = 0;
    virtual void remove(const std::string& key) = 0;
    // Writes the changes made through this object, merged key by key into what the file holds now;
    // false when the file cannot be written or cannot be read (a hand-edited file that is no longer
    // valid JSON is left as it is). A refused write drops the changes: value() then reads what the
    // file holds, so nothing reported as not saved is shown as if it were.
    virtual bool synchronize() = 0;
    // True when the managed overlay forces the key.
    virtual bool isForced(const std::string& key) = 0;
    // Why the file of the user's own values is there but cannot be read now, naming it
    // ("/home/u/.config/varnoli/jp.varnoli.app.json is not a regular file"); none when it can be read
    // or there is none. While it cannot be read, value() answers as if it held nothing and
    // synchronize() refuses to write over it.
    virtual std::optional<std::string> unreadable() = 0;
};

// The application's standard store: its own domain, applicationPreferencesDomain.
std::unique_ptr<PreferencesStore> openApplicationPreferences();

// A named suite. None when the name cannot name a domain file (empty, holding "/" or NUL, "." or
// "..", longer than 200 bytes) or is the application's own identifier: a suite may not stand in
// for the application's domain, so that a test pointed at a suite never touches the real settings.
std::unique_ptr<PreferencesStore> openPreferencesDomain(const std::string& name);

}  // namespace varnoli
