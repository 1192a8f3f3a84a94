#pragma once
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace varnoli {

// One preferences domain: a JSON object of key -> value in $XDG_CONFIG_HOME/varnoli/<domain>.json,
// shared by every process of the user. Values keep JSON's own kinds (true/false, integers, reals,
// texts, arrays, objects); bytes are {"$data": base64} and dates {"$date": ISO 8601}.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    virtual const std::string& domain() const = 0;
    // The stored value, null when the key is absent. Sees another process's writes.
    virtual nlohmann::json value(const std::string& key) = 0;
    virtual void set(const std::string& key, const nlohmann::json& value) = 0;
    virtual void remove(const std::string& key) = 0;
    // Writes what was changed; false when the domain's file cannot be written.
    virtual bool synchronize() = 0;
    // True when the managed overlay (/etc/xdg/varnoli/managed/<domain>.json) forces the key.
    virtual bool isForced(const std::string& key) = 0;
};

// Opens a domain by name; none when the name cannot name a domain.
std::unique_ptr<PreferencesStore> openPreferencesDomain(const std::string& name);

}  // namespace varnoli
