#pragma once
#include "Platform/SecretStore.h"

#include <map>
#include <mutex>
#include <vector>

namespace varnoli {

// A secret store that lives in memory, for tests: it keeps every item with its account and label,
// and can be told to fail an operation with a given error.
class MemorySecretStore final : public SecretStore {
public:
    struct Item {
        std::string service;
        std::string account;
        std::string label;
        std::string secret;
    };
    enum class Operation { lookup, exists, update, add, remove };

    SecretLookup lookup(const std::string& service, const std::optional<std::string>& account = std::nullopt) override;
    bool exists(const std::string& service, const std::optional<std::string>& account = std::nullopt) override;
    SecretResult update(const std::string& service, const std::string& secret) override;
    SecretResult add(const std::string& service, const std::string& account, const std::string& label,
                     const std::string& secret) override;
    SecretResult remove(const std::string& service) override;

    std::vector<Item> items() const;
    // From now on the operation fails with the error (exists answers false).
    void failWith(Operation operation, SecretError error);

private:
    mutable std::mutex mutex_;
    std::vector<Item> items_;
    std::map<Operation, SecretError> failures_;
};

}  // namespace varnoli
