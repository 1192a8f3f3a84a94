#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace varnoli {

class PreferencesStore;

// The pin-sync settings in the application's preferences: the space folder, this machine's device
// id and its instance nonce.
class PinSyncSettings {
public:
    static constexpr const char* folderKey = "pinSyncFolder";
    static constexpr const char* deviceIdKey = "pinSyncDeviceId";
    static constexpr const char* nonceKey = "pinSyncInstanceNonce";

    // `binding` names this installation on this machine (see machineBinding()).
    PinSyncSettings(PreferencesStore& store, std::string binding);
    // The application's domain, bound to this machine and the data folder.
    static PinSyncSettings& shared();

    // None when missing or empty; setting none or an empty text removes the key.
    std::optional<std::string> folderPath();
    void setFolderPath(const std::optional<std::string>& path);
    // Made (with a new nonce) when missing.
    std::string deviceId();
    // The stored nonce (made when missing), bound to this machine: a copy of the preferences on a
    // cloned machine or in another data folder gives another nonce, so two installations that
    // came to share one device id tell each other apart.
    std::string instanceNonce();
    // A new device id and a new stored nonce; the new device id.
    std::string remintDeviceId();

    // /etc/machine-id (or the D-Bus copy of it) and the data folder, as one text.
    static std::string machineBinding(const std::filesystem::path& dataFolder);

private:
    std::optional<std::string> read(const char* key);
    void write(const char* key, const std::string& value);

    PreferencesStore& store_;
    std::string binding_;
};

}  // namespace varnoli
