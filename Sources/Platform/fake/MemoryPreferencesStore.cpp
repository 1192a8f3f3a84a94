#include "Platform/fake/MemoryPreferencesStore.h"

#include <nlohmann/json.hpp>

#include <map>

namespace varnoli {

struct MemoryPreferencesStore::Values {
    std::map<std::string, nlohmann::json> live;
    std::map<std::string, nlohmann::json> written;
    std::map<std::string, nlohmann::json> forced;
};

MemoryPreferencesStore::MemoryPreferencesStore(std::string domain)
    : domain_(std::move(domain)), values_(std::make_unique<Values>()) {}

MemoryPreferencesStore::~MemoryPreferencesStore() = default;

nlohmann::json MemoryPreferencesStore::value(const std::string& key) {
    std::lock_guard guard(mutex_);
    if (auto it = values_->forced.find(key); it != values_->forced.end()) return it->second;
    if (auto it = values_->live.find(key); it != values_->live.end()) return it->second;
    return nullptr;
}

void MemoryPreferencesStore::set(const std::string& key, const nlohmann::json& value) {
    std::lock_guard guard(mutex_);
    if (value.is_null()) values_->live.erase(key);
    else values_->live[key] = value;
}

void MemoryPreferencesStore::remove(const std::string& key) {
    std::lock_guard guard(mutex_);
    values_->live.erase(key);
}

bool MemoryPreferencesStore::synchronize() {
    std::lock_guard guard(mutex_);
    ++synchronizeCount_;
    if (failSynchronize_) return false;
    values_->written = values_->live;
    return true;
}

bool MemoryPreferencesStore::isForced(const std::string& key) {
    std::lock_guard guard(mutex_);
    return values_->forced.count(key) > 0;
}

void MemoryPreferencesStore::force(const std::string& key, const nlohmann::json& value) {
    std::lock_guard guard(mutex_);
    values_->forced[key] = value;
}

void MemoryPreferencesStore::setFailSynchronize(bool fail) {
    std::lock_guard guard(mutex_);
    failSynchronize_ = fail;
}

int MemoryPreferencesStore::synchronizeCount() const {
    std::lock_guard guard(mutex_);
    return synchronizeCount_;
}

nlohmann::json MemoryPreferencesStore::written(const std::string& key) const {
    std::lock_guard guard(mutex_);
    auto it = values_->written.find(key);
    return it == values_->written.end() ? nlohmann::json() : it->second;
}

}  // namespace varnoli
