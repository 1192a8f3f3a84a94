#pragma once
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

// What the store said when an operation failed: its code and, when it has one, its message.
struct SecretError {
    int code = 0;
    std::string message;
};

enum class SecretStatus { ok, notFound, failed };

struct SecretResult {
    SecretStatus status = SecretStatus::ok;
    SecretError error;  // when failed
};

struct SecretLookup {
    SecretStatus status = SecretStatus::ok;
    std::string secret;  // the stored bytes, when ok
    SecretError error;   // when failed
};

// The user's store of generic passwords: items found by their service name, each created with an
// account and a label. Every operation may be called from any thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret of one item of the service; with an account, only an item of that account counts.
    virtual SecretLookup lookup(const std::string& service, const std::optional<std::string>& account = std::nullopt) = 0;
    // Whether an item of the service (and of the account, when given) exists; its secret is not
    // read, and any failure counts as no.
    virtual bool exists(const std::string& service, const std::optional<std::string>& account = std::nullopt) = 0;
    // Gives every item of the service the new secret; their accounts and labels stay.
    virtual SecretResult update(const std::string& service, const std::string& secret) = 0;
    // Creates one item in the default collection.
    virtual SecretResult add(const std::string& service, const std::string& account, const std::string& label,
                             const std::string& secret) = 0;
    // Deletes every item of the service.
    virtual SecretResult remove(const std::string& service) = 0;
};

// The session's Secret Service (linux/LibsecretSecretStore.cpp), or none when no Secret Service
// answers; whyNot then receives the reason when given.
std::unique_ptr<SecretStore> makeSystemSecretStore(std::string* whyNot = nullptr);

}  // namespace varnoli
