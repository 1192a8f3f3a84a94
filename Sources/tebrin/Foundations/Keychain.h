#pragma once
#include <memory>
#include <optional>
#include <string>

namespace varnoli {

class SecretStore;

// The system's secrets (API keys, the dictation service's session) as generic-password items of
// the user's keyring, one item per service name. With TEBRIN_IGNORE_KEYCHAIN exactly "1", or when
// no Secret Service answers, they live in memory and are lost when the process ends.
// Every operation may be called from any thread.
namespace Keychain {

// TEBRIN_IGNORE_KEYCHAIN is exactly "1"; decided once per process, on first use.
bool isIgnored();
// The next operation starts as in a new process: the variable read again, the keyring opened
// again (a store set by useStore dropped), and no secret kept in memory. For test programs that
// run many tests in one process.
void forgetRunState();

// An account, when given, narrows every look-up to the service's item of that account (a key kept
// for one host only).
bool contains(const std::string& service, const std::optional<std::string>& account = std::nullopt);
// The secret trimmed of white space and line breaks; none when there is none or it cannot be read.
std::optional<std::string> read(const std::string& service, const std::optional<std::string>& account = std::nullopt);
// What a lookup found: the secret as stored, none when there is no item, or why the keyring could
// not be read (logged by nobody here: the caller decides).
struct Lookup {
    std::optional<std::string> secret;
    std::optional<std::string> failure;
};
Lookup lookup(const std::string& service, const std::optional<std::string>& account = std::nullopt);
// Replaces the secret of the service's items, or adds an item with the account; none on success,
// else the error text.
std::optional<std::string> save(const std::string& secret, const std::string& service, const std::string& account);
// Deletes the service's items; none on success or when there was none, else the error text.
std::optional<std::string> remove(const std::string& service);

// Sets the keyring used for the rest of the process in place of the session's Secret Service
// (a null store keeps secrets in memory). For tests, before the first operation.
void useStore(std::unique_ptr<SecretStore> store);

}  // namespace Keychain
}  // namespace varnoli
