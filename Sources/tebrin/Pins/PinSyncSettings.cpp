/*
 * Keeps the sync folder, device id and nonce as texts in a preferences store, where an empty text
 * counts as missing. The id and the nonce are made on first use and saved at once, so later calls
 * give the same values. The stored nonce is not handed out as it is: it is hashed with the binding
 * text given at construction, which ties it to one machine and data folder.
 */
#include "tebrin/Pins/PinSyncSettings.h"

#include "Platform/PreferencesStore.h"
#include "TebrinAPI/Foundations/Libcrypto.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/StoreFiles.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/Preferences.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace varnoli {
namespace {

// The first 16 bytes of the SHA-256 of the text, as a lower-case UUID text (version 8 layout).
std::string hashedUUID(const std::string& text) {
    auto digest = libcrypto::sha256(text);
    // Sets the version and variant bits a UUID must carry and keeps the rest of each byte: 0xd7
    // becomes 0x87 at index 6 and 0x97 at index 8.
    digest[6] = (digest[6] & 0x0f) | 0x80;
    digest[8] = (digest[8] & 0x3f) | 0x80;
    // 32 hex digits, four hyphens and the terminating zero.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                  digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return out;
}

}  // namespace

PinSyncSettings::PinSyncSettings(PreferencesStore& store, std::string binding)
    : store_(store), binding_(std::move(binding)) {}

PinSyncSettings& PinSyncSettings::shared() {
    static std::unique_ptr<PreferencesStore> own;
    PreferencesStore* store = Config::resolvedDefaults().store;
    if (!store) store = (own = openApplicationPreferences()).get();
    static PinSyncSettings settings(*store, machineBinding(Paths::resolvedHome().home));
    return settings;
}

std::optional<std::string> PinSyncSettings::read(const char* key) {
    auto value = Preferences::stringFrom(store_.value(key));
    if (!value || value->empty()) return std::nullopt;
    return value;
}

void PinSyncSettings::write(const char* key, const std::string& value) {
    store_.set(key, value);
    store_.synchronize();
}

std::optional<std::string> PinSyncSettings::folderPath() { return read(folderKey); }

void PinSyncSettings::setFolderPath(const std::optional<std::string>& path) {
    if (path && !path->empty()) store_.set(folderKey, *path);
    else store_.remove(folderKey);
    store_.synchronize();
}

std::string PinSyncSettings::deviceId() {
    if (auto id = read(deviceIdKey)) return *id;
    // Mints a new nonce as well, replacing one that may be stored already.
    return remintDeviceId();
}

std::string PinSyncSettings::instanceNonce() {
    auto stored = read(nonceKey);
    if (!stored) {
        stored = newUUID();
        write(nonceKey, *stored);
    }
    // The same stored nonce with the same binding gives the same result each time; a change in
    // either gives another one.
    return hashedUUID(*stored + '\n' + binding_);
}

std::string PinSyncSettings::remintDeviceId() {
    std::string id = newUUID();
    // Both values are set before the one synchronize(), so a new id is not saved on its own with
    // the old nonce.
    store_.set(deviceIdKey, id);
    store_.set(nonceKey, newUUID());
    store_.synchronize();
    return id;
}

std::string PinSyncSettings::machineBinding(const std::filesystem::path& dataFolder) {
    std::string machine;
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        // The first file with any text wins, and no more than 4096 bytes are asked for.
        if (auto text = StoreFiles::read(file, 4096); text && !text->empty()) {
            machine = *text;
            break;
        }
    }
    while (!machine.empty() && (machine.back() == '\n' || machine.back() == ' ')) machine.pop_back();
    // Normalising makes different spellings of a folder equal: "/data/x/../pins" gives
    // "/data/pins". With neither id file readable, the text starts with the newline and only the
    // folder tells installations apart.
    return machine + '\n' + dataFolder.lexically_normal().string();
}

}  // namespace varnoli
