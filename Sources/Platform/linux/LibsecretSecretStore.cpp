// Generic passwords in the session's Secret Service (gnome-keyring, KWallet, KeePassXC ...), spoken
// to directly over D-Bus so that a secret never lands in a file of libsecret's own.
#include "Platform/SecretStore.h"

#include <libsecret/secret.h>

namespace varnoli {
namespace {

// Items carry the string attributes "service" and "account", so `secret-tool lookup service <name>`
// finds them. Lookups match on the attributes alone, not on the schema's name: an item that the
// user stored for a service by other means counts too, as a generic password of the service does
// on other systems.
const SecretSchema& passwordSchema() {
    // Built once and kept for the whole run, since calls are given its address. The zeroed start
    // matters: the first attribute entry without a name ends the list.
    static const SecretSchema schema = [] {
        SecretSchema value{};
        value.name = "jp.varnoli.app.Password";
        value.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return schema;
}

// These deleters need no null check, because unique_ptr does not call its deleter for a null
// pointer. A GError that was never set can thus be wrapped without a test.
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// Frees the list's nodes and also drops the reference held on each item.
struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

SecretError errorOf(const GError& error) { return {error.code, error.message ? error.message : ""}; }
SecretResult failure(const GError& error) { return {SecretStatus::failed, errorOf(error)}; }

// Without an account the attribute is left out altogether, so the search matches the service's
// items whatever their account. The table frees its keys and values with g_free, which is why even
// the literals are duplicated.
Attributes attributesOf(const std::string& service, const std::string* account = nullptr) {
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
    if (account) g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account->c_str()));
    return table;
}

// The length is passed explicitly, so a secret containing a zero byte is kept whole.
ValuePtr valueOf(const std::string& secret) {
    return ValuePtr(secret_value_new(secret.data(), gssize(secret.size()), "text/plain"));
}

class LibsecretSecretStore final : public SecretStore {
public:
    // Takes over the caller's reference to the service; the destructor gives it back, which is why
    // copying is ruled out.
    explicit LibsecretSecretStore(SecretService* service) : service_(service) {}
    ~LibsecretSecretStore() override { g_object_unref(service_); }
    LibsecretSecretStore(const LibsecretSecretStore&) = delete;
    LibsecretSecretStore& operator=(const LibsecretSecretStore&) = delete;

    SecretLookup lookup(const std::string& service, const std::optional<std::string>& account) override {
        GError* raw = nullptr;
        ValuePtr value(secret_service_lookup_sync(service_, &passwordSchema(),
                                                  attributesOf(service, account ? &*account : nullptr).get(), nullptr,
                                                  &raw));
        ErrorPtr error(raw);
        // A null value comes back both on failure and when nothing matches, so the error has to be
        // looked at first to tell the two apart.
        if (error) return {SecretStatus::failed, {}, errorOf(*error)};
        if (!value) return {SecretStatus::notFound, {}, {}};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // The bytes belong to the value, which is released on return, so they are copied here, by
        // length and not up to a zero byte.
        return {SecretStatus::ok, std::string(bytes, length), {}};
    }

    // Searches without the unlock or load-secrets flags, so it neither asks to unlock a keyring
    // nor fetches a secret. An empty GList is a null pointer, hence the test on the list itself; a
    // failed search also reads as false.
    bool exists(const std::string& service, const std::optional<std::string>& account) override {
        GError* raw = nullptr;
        ItemList items(secret_service_search_sync(service_, &passwordSchema(),
                                                  attributesOf(service, account ? &*account : nullptr).get(),
                                                  SECRET_SEARCH_NONE, nullptr, &raw));
        ErrorPtr error(raw);
        return !error && items;
    }

    // Gives every item of the service the new secret, whatever its account, and creates none: with
    // no item the answer is notFound. It stops at the first failure, and items already changed
    // keep the new secret.
    SecretResult update(const std::string& service, const std::string& secret) override {
        GError* raw = nullptr;
        ItemList items = itemsOf(service, &raw);
        if (ErrorPtr error(raw); error) return failure(*error);
        if (!items) return {SecretStatus::notFound, {}};
        ValuePtr value = valueOf(secret);
        for (GList* item = items.get(); item; item = item->next) {
            // Past the check above raw is still null, as GLib requires of an error pointer that is
            // passed in again. On failure the temporary ErrorPtr lives until the return expression
            // is done, long enough for errorOf to copy the message.
            if (!secret_item_set_secret_sync(SECRET_ITEM(item->data), value.get(), nullptr, &raw))
                return failure(*ErrorPtr(raw));
        }
        return {};
    }

    SecretResult add(const std::string& service, const std::string& account, const std::string& label,
                     const std::string& secret) override {
        GError* raw = nullptr;
        // libsecret updates an item in the default collection that already has the same service
        // and account, so adding twice leaves one item with the later label and secret.
        if (!secret_service_store_sync(service_, &passwordSchema(), attributesOf(service, &account).get(),
                                       SECRET_COLLECTION_DEFAULT, label.c_str(), valueOf(secret).get(), nullptr,
                                       &raw))
            return failure(*ErrorPtr(raw));
        return {};
    }

    // Deletes the service's items of all accounts, one by one. A failure ends the loop and leaves
    // the earlier ones deleted, so a repeated call goes on with what remains.
    SecretResult remove(const std::string& service) override {
        GError* raw = nullptr;
        ItemList items = itemsOf(service, &raw);
        if (ErrorPtr error(raw); error) return failure(*error);
        if (!items) return {SecretStatus::notFound, {}};
        for (GList* item = items.get(); item; item = item->next) {
            if (!secret_item_delete_sync(SECRET_ITEM(item->data), nullptr, &raw)) return failure(*ErrorPtr(raw));
        }
        return {};
    }

private:
    // Every item of the service, unlocked where the service allows it.
    ItemList itemsOf(const std::string& service, GError** error) {
        // Without SECRET_SEARCH_ALL the search would return one match at most, and update and
        // remove would miss the rest. Unlocking can prompt the user and block until they answer.
        auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
        return ItemList(secret_service_search_sync(service_, &passwordSchema(), attributesOf(service).get(), flags,
                                                   nullptr, error));
    }

    SecretService* service_;
};

}  // namespace

std::unique_ptr<SecretStore> makeSystemSecretStore(std::string* whyNot) {
    // Opening a session is a real call to the service: it fails when nothing answers on the bus.
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (!service) {
        // The text is written only on failure and only if the caller passed a string. The fixed
        // sentence covers a null service that came without an error message.
        if (whyNot) *whyNot = error && error->message ? error->message : "no Secret Service on the session bus";
        return nullptr;
    }
    // The reference obtained above passes to the store, so it is not released here.
    return std::make_unique<LibsecretSecretStore>(service);
}

}  // namespace varnoli
