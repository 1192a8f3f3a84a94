#include "Platform/fake/MemorySecretStore.h"

#include <algorithm>

namespace varnoli {

namespace {

bool matches(const MemorySecretStore::Item& item, const std::string& service, const std::optional<std::string>& account) {
    return item.service == service && (!account || item.account == *account);
}

}  // namespace

SecretLookup MemorySecretStore::lookup(const std::string& service, const std::optional<std::string>& account) {
    std::lock_guard guard(mutex_);
    if (auto failure = failures_.find(Operation::lookup); failure != failures_.end())
        return {SecretStatus::failed, {}, failure->second};
    for (const auto& item : items_)
        if (matches(item, service, account)) return {SecretStatus::ok, item.secret, {}};
    return {SecretStatus::notFound, {}, {}};
}

bool MemorySecretStore::exists(const std::string& service, const std::optional<std::string>& account) {
    std::lock_guard guard(mutex_);
    if (failures_.contains(Operation::exists)) return false;
    return std::any_of(items_.begin(), items_.end(), [&](const Item& item) { return matches(item, service, account); });
}

SecretResult MemorySecretStore::update(const std::string& service, const std::string& secret) {
    std::lock_guard guard(mutex_);
    if (auto failure = failures_.find(Operation::update); failure != failures_.end())
        return {SecretStatus::failed, failure->second};
    bool found = false;
    for (auto& item : items_) {
        if (item.service != service) continue;
        item.secret = secret;
        found = true;
    }
    return {found ? SecretStatus::ok : SecretStatus::notFound, {}};
}

SecretResult MemorySecretStore::add(const std::string& service, const std::string& account, const std::string& label,
                                    const std::string& secret) {
    std::lock_guard guard(mutex_);
    if (auto failure = failures_.find(Operation::add); failure != failures_.end())
        return {SecretStatus::failed, failure->second};
    items_.push_back({service, account, label, secret});
    return {};
}

SecretResult MemorySecretStore::remove(const std::string& service) {
    std::lock_guard guard(mutex_);
    if (auto failure = failures_.find(Operation::remove); failure != failures_.end())
        return {SecretStatus::failed, failure->second};
    auto removed = std::erase_if(items_, [&](const Item& item) { return item.service == service; });
    return {removed > 0 ? SecretStatus::ok : SecretStatus::notFound, {}};
}

std::vector<MemorySecretStore::Item> MemorySecretStore::items() const {
    std::lock_guard guard(mutex_);
    return items_;
}

void MemorySecretStore::failWith(Operation operation, SecretError error) {
    std::lock_guard guard(mutex_);
    failures_[operation] = std::move(error);
}

}  // namespace varnoli
