#pragma once
#include "Platform/PreferencesStore.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <mutex>

namespace varnoli {

// A preferences domain in memory. Keeps what was last synchronised apart from the live values, so
// that a test can tell a written value from one only handed over; synchronising can be made to fail.
class MemoryPreferencesStore final : public PreferencesStore {
public:
    explicit MemoryPreferencesStore(std::string domain = applicationPreferencesDomain);
    ~MemoryPreferencesStore() override;

    const std::string& domain() const override { return domain_; }

    nlohmann::json value(const std::string& key) override;
    void set(const std::string& key, const nlohmann::json& value) override;
    void remove(const std::string& key) override;
    bool synchronize() override;
    bool isForced(const std::string& key) override;
    std::optional<std::string> unreadable() override { return std::nullopt; }  // memory is always readable

    // Test controls.
    void force(const std::string& key, const nlohmann::json& value);
    void setFailSynchronize(bool fail);
    int synchronizeCount() const;
    // The value as of the last successful synchronize(); null when it was absent then.
    nlohmann::json written(const std::string& key) const;

private:
    struct Values;  // the live, the synchronised and the forced values

    const std::string domain_;
    mutable std::mutex mutex_;
    std::unique_ptr<Values> values_;
    bool failSynchronize_ = false;
    int synchronizeCount_ = 0;
};

}  // namespace varnoli
