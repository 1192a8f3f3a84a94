#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class MediaKeys;
class OutputVolume;

// Silences the default output while the microphone listens: its mute, else its volume down to 0,
// else (only when the user chose it) the play/pause media key; and undoes exactly that. A mute
// or volume change is recorded in output-mute-pending.json before it is made, so that a process
// that dies while muted is undone at the next launch.
class OutputMute {
public:
    enum class Fallback { off, mediaKey };
    static Fallback fallbackFrom(const std::string& setting);  // "media_key", anything else off

    struct Engaged {
        enum class Kind { mute, volume, mediaKey };
        Kind kind = Kind::mute;
        uint32_t device = 0;
        uint32_t wasMute = 0;
        float wasVolume = 0;
    };

    struct Pending {
        enum class Kind { mute, volume };
        std::string deviceUID;
        Kind kind = Kind::mute;
        double was = 0;
    };
    static std::string encode(const Pending& pending);
    static std::optional<Pending> decode(const std::string& bytes);

    static constexpr const char* pendingFileName = "output-mute-pending.json";

    OutputMute(OutputVolume& output, MediaKeys& mediaKeys, std::filesystem::path dataFolder);
    void engage(Fallback fallback);
    void restore();
    // At launch: puts back a change that an earlier process recorded and never undid.
    static void recoverLeftover(OutputVolume& output, const std::filesystem::path& dataFolder);

    std::optional<Engaged> engaged;

private:
    void engageMediaKey(uint32_t device);
    std::optional<std::vector<std::string>> otherProcessesRunningOutput();
    bool persist(uint32_t device, Pending::Kind kind, double was);
    void clearPersisted();

    OutputVolume& output_;
    MediaKeys& mediaKeys_;
    std::filesystem::path dataFolder_;
};

}  // namespace varnoli
