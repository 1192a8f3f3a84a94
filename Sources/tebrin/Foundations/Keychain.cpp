/*
 * Keeps secrets by service name in the system keyring or, when that is off or out of reach, in a
 * map in memory. Each operation first asks for the keyring's store, and a null answer sends it to
 * the map. The opt-out decision and the opened store are kept between calls until forgetRunState
 * clears them. The store and the map have a mutex each, and no function here holds both at once.
 */
#include "tebrin/Foundations/Keychain.h"

#include "Platform/SecretStore.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/OncePerProcess.h"

#include <unicode/utf8.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

namespace varnoli::Keychain {
namespace {

// The keyring, opened on the first operation in keychain mode; none keeps secrets in memory.
struct Backend {
    std::mutex lock;
    // True once opening was tried, even in vain; it tells a null store that failed from one not
    // yet asked for.
    bool resolved = false;
    std::unique_ptr<SecretStore> store;
};

Backend& backend() {
    static Backend instance;
    return instance;
}

// Secrets of a run whose keyring is off or out of reach: service -> (account, secret).
struct Memory {
    std::mutex lock;
    // The key is the service alone, so memory holds one secret per service, whatever the account.
    std::map<std::string, std::pair<std::string, std::string>> secrets;

    // The pointer leads into the map, so the caller must hold the lock until it has copied the
    // secret. Without an account any stored account matches.
    const std::string* find(const std::string& service, const std::optional<std::string>& account) const {
        auto found = secrets.find(service);
        if (found == secrets.end() || (account && found->second.first != *account)) return nullptr;
        return &found->second.second;
    }
};

Memory& memory() {
    static Memory instance;
    return instance;
}

// The store stays owned by the backend; the pointer lasts until forgetRunState or useStore
// replaces it. The opt-out is checked first, so it also wins over a store set by useStore.
SecretStore* keyring() {
    if (isIgnored()) return nullptr;
    Backend& b = backend();
    std::lock_guard guard(b.lock);
    if (!b.resolved) {
        // Set before the attempt, so a failure is logged once and later calls go straight to
        // memory without trying again.
        b.resolved = true;
        std::string whyNot;
        b.store = makeSystemSecretStore(&whyNot);
        if (!b.store)
            appLog().log(LogLevel::warn, "keyring: no Secret Service is reachable (" + whyNot +
                                             ") — secrets saved in this run stay in memory");
    }
    return b.store.get();
}

std::string errorText(const SecretError& error) {
    return error.message.empty() ? "error " + std::to_string(error.code) : error.message;
}

// U8_NEXT works with 32-bit indexes, so longer input is refused before the cast. It advances i
// itself and gives a negative code point for an ill-formed sequence.
bool isUTF8(const std::string& bytes) {
    if (bytes.size() > size_t(INT32_MAX)) return false;
    const auto length = int32_t(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes.data(), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Also serves as a marker: read() compares a failure with this text to leave it out of the error
// log.
constexpr const char* notText = "the item is not text";

OncePerProcess<bool> ignoredDecision;

}  // namespace

bool isIgnored() {
    return ignoredDecision.get([] {
        const char* value = std::getenv("TEBRIN_IGNORE_KEYCHAIN");
        bool on = value && std::string(value) == "1";
        if (on)
            appLog().log(LogLevel::info, std::string("keyring: ") + "TEBRIN_IGNORE_KEYCHAIN" +
                                             "=1 — the keyring is not read or written; " +
                                             "secrets saved in this run stay in memory");
        return on;
    });
}

void forgetRunState() {
    ignoredDecision.forget();
    {
        Memory& m = memory();
        std::lock_guard guard(m.lock);
        m.secrets.clear();
    }
    Backend& b = backend();
    std::lock_guard guard(b.lock);
    b.resolved = false;
    b.store.reset();
}

bool contains(const std::string& service, const std::optional<std::string>& account) {
    if (SecretStore* store = keyring()) return store->exists(service, account);
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    return m.find(service, account) != nullptr;
}

// Missing and unreadable secrets both give none; only the log tells them apart, and an item that
// is not text gives none without a line.
std::optional<std::string> read(const std::string& service, const std::optional<std::string>& account) {
    Lookup found = lookup(service, account);
    if (found.failure && *found.failure != notText)
        appLog().log(LogLevel::error, "keyring: cannot read '" + service + "' (" + *found.failure + ")");
    if (!found.secret || !keyring()) return found.secret;  // memory keeps a secret as it was given
    return trimmed(*found.secret);
}

// Both fields empty means there is no such item; at most one of them is set.
Lookup lookup(const std::string& service, const std::optional<std::string>& account) {
    if (SecretStore* store = keyring()) {
        SecretLookup found = store->lookup(service, account);
        switch (found.status) {
        case SecretStatus::ok:
            if (!isUTF8(found.secret)) return {std::nullopt, notText};
            return {found.secret, std::nullopt};
        case SecretStatus::notFound: return {};
        case SecretStatus::failed: return {std::nullopt, errorText(found.error)};
        }
    }
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    const std::string* found = m.find(service, account);
    if (!found) return {};
    return {*found, std::nullopt};
}

std::optional<std::string> save(const std::string& secret, const std::string& service, const std::string& account) {
    if (SecretStore* store = keyring()) {
        // Updating comes first and goes by service alone, so an existing item is changed whatever
        // its account. Only when nothing was there to update is a new item added with the account
        // given.
        SecretResult updated = store->update(service, secret);
        if (updated.status == SecretStatus::ok) return std::nullopt;
        if (updated.status == SecretStatus::failed) return errorText(updated.error);
        SecretResult added = store->add(service, account, service, secret);
        if (added.status == SecretStatus::failed) return errorText(added.error);
        return std::nullopt;
    }
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    // try_emplace leaves an existing entry untouched. After saving under account "a" and then "b",
    // the entry holds the second secret but still account "a".
    auto [entry, added] = m.secrets.try_emplace(service, account, secret);
    if (!added) entry->second.second = secret;  // as in the keyring: the item keeps its account
    return std::nullopt;
}

std::optional<std::string> remove(const std::string& service) {
    if (SecretStore* store = keyring()) {
        SecretResult removed = store->remove(service);
        // Finding nothing to remove is not a failure and falls through to success.
        if (removed.status == SecretStatus::failed) return errorText(removed.error);
        return std::nullopt;
    }
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    m.secrets.erase(service);
    return std::nullopt;
}

void useStore(std::unique_ptr<SecretStore> store) {
    Backend& b = backend();
    std::lock_guard guard(b.lock);
    // Keeps keyring() from opening the system's store over this one, also when the store given is
    // null.
    b.resolved = true;
    b.store = std::move(store);
}

}  // namespace varnoli::Keychain
