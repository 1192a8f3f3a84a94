#pragma once
#include "Platform/PreferencesStore.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace varnoli {

// A preferences domain in memory. Keeps what was last synchronised apart from the live values, so
// that a test can tell a written value from one only handed over; synchronising can be made to fail.
class MemoryPreferencesStore final : public PreferencesStore {
public:
    explicit MemoryPreferencesStore(std::string domain = applicationPreferencesDomain) : domain_(std::move(domain)) {}

    const std::string& domain() const override { return domain_; }

    nlohmann::json value(const std::string& key) override {
        std::lock_guard guard(mutex_);
        if (auto it = forced_.find(key); it != forced_.end()) return it->second;
        if (auto it = values_.find(key); it != values_.end()) return it->second;
        return nullptr;
    }
    void set(const std::string& key, const nlohmann::json& value) override {
        std::lock_guard guard(mutex_);
        if (value.is_null()) values_.erase(key);
        else values_[key] = value;
    }
    void remove(const std::string& key) override {
        std::lock_guard guard(mutex_);
        values_.erase(key);
    }
    bool synchronize() override {
        std::lock_guard guard(mutex_);
        ++synchronizeCount_;
        if (failSynchronize_) return false;
        written_ = values_;
        return true;
    }
    bool isForced(const std::string& key) override {
        std::lock_guard guard(mutex_);
        return forced_.count(key) > 0;
    }
    std::optional<std::string> unreadable() override { return std::nullopt; }  // memory is always readable

    // Test controls.
    void force(const std::string& key, const nlohmann::json& value) {
        std::lock_guard guard(mutex_);
        forced_[key] = value;
    }
    void setFailSynchronize(bool fail) {
        std::lock_guard guard(mutex_);
        failSynchronize_ = fail;
    }
    int synchronizeCount() const {
        std::lock_guard guard(mutex_);
        return synchronizeCount_;
    }
    // The value as of the last successful synchronize(); null when it was absent then.
    nlohmann::json written(const std::string& key) const {
        std::lock_guard guard(mutex_);
        auto it = written_.find(key);
        return it == written_.end() ? nlohmann::json() : it->second;
    }

private:
    const std::string domain_;
    mutable std::mutex mutex_;
    std::map<std::string, nlohmann::json> values_;
    std::map<std::string, nlohmann::json> written_;
    std::map<std::string, nlohmann::json> forced_;
    bool failSynchronize_ = false;
    int synchronizeCount_ = 0;
};

}  // namespace varnoli
