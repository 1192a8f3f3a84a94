#include "Platform/OutputVolume.h"
#include "Platform/linux/PulseContext.h"

#include <unistd.h>

#include <cstdlib>

namespace varnoli {
namespace {

// A device is a sink, known by its index + 1 (callers read 0 as "no device", and the server
// counts from 0); its persistent UID is the sink's name. The volume is
// the loudest channel as a fraction of the normal level.
class PulseOutputVolume final : public OutputVolume {
public:
    std::optional<uint32_t> defaultOutputDevice() override {
        pulse::Context::Lock lock(pulse_);
        std::string sink, source;
        if (!pulse_.serverInfo(sink, source) || sink.empty()) return std::nullopt;
        auto info = sinkLocked(sink);
        if (!info) return std::nullopt;
        return info->index + 1;
    }
    std::optional<uint32_t> mute(uint32_t device) override {
        pulse::Context::Lock lock(pulse_);
        auto info = sinkLocked(device);
        if (!info) return std::nullopt;
        return info->muted ? 1u : 0u;
    }
    bool muteSettable(uint32_t device) override {
        pulse::Context::Lock lock(pulse_);
        return sinkLocked(device).has_value();
    }
    bool setMute(uint32_t device, uint32_t value) override {
        pulse::Context::Lock lock(pulse_);
        if (!pulse_.ready()) return false;
        Success s{&pulse_};
        pulse_.wait(pulse::library().pa_context_set_sink_mute_by_index(pulse_.context(), device - 1, value != 0, &Success::done, &s));
        return s.ok;
    }
    std::optional<float> volume(uint32_t device) override {
        pulse::Context::Lock lock(pulse_);
        auto info = sinkLocked(device);
        if (!info) return std::nullopt;
        return static_cast<float>(static_cast<double>(info->volume) / PA_VOLUME_NORM);
    }
    bool setVolume(uint32_t device, float value) override {
        pulse::Context::Lock lock(pulse_);
        auto info = sinkLocked(device);
        if (!info || value < 0) return false;
        pa_cvolume volume;
        pulse::library().pa_cvolume_set(&volume, info->channels, static_cast<pa_volume_t>(value * PA_VOLUME_NORM + 0.5));
        Success s{&pulse_};
        pulse_.wait(pulse::library().pa_context_set_sink_volume_by_index(pulse_.context(), device - 1, &volume, &Success::done, &s));
        return s.ok;
    }
    std::optional<std::string> deviceUID(uint32_t device) override {
        pulse::Context::Lock lock(pulse_);
        auto info = sinkLocked(device);
        if (!info) return std::nullopt;
        return info->name;
    }
    std::optional<uint32_t> device(const std::string& uid) override {
        pulse::Context::Lock lock(pulse_);
        auto info = sinkLocked(uid);
        if (!info) return std::nullopt;
        return info->index + 1;
    }
    std::optional<std::vector<PlayingStream>> streamsPlaying() override {
        pulse::Context::Lock lock(pulse_);
        if (!pulse_.ready()) return std::nullopt;
        struct Out {
            pulse::Context* pulse;
            std::vector<PlayingStream> list;
        } out{&pulse_, {}};
        const bool asked = pulse_.wait(pulse::library().pa_context_get_sink_input_info_list(
            pulse_.context(),
            [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
                auto* o = static_cast<Out*>(data);
                if (eol || !info) {
                    o->pulse->signal();
                    return;
                }
                if (info->corked) return;
                PlayingStream stream;
                if (const char* pid = pulse::library().pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID))
                    stream.pid = std::atoi(pid);
                if (const char* app = pulse::library().pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME))
                    stream.application = app;
                o->list.push_back(std::move(stream));
            },
            &out));
        if (!asked) return std::nullopt;
        return out.list;
    }

private:
    struct Sink {
        uint32_t index = 0;
        std::string name;
        bool muted = false;
        pa_volume_t volume = 0;
        uint8_t channels = 0;
    };
    struct Success {
        pulse::Context* pulse;
        bool ok = false;
        static void done(pa_context*, int success, void* data) {
            auto* s = static_cast<Success*>(data);
            s->ok = success != 0;
            s->pulse->signal();
        }
    };
    struct SinkOut {
        pulse::Context* pulse;
        std::optional<Sink> sink;
    };
    static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* o = static_cast<SinkOut*>(data);
        if (eol || !info) {
            o->pulse->signal();
            return;
        }
        o->sink = Sink{info->index, info->name ? info->name : "", info->mute != 0,
                       pulse::library().pa_cvolume_max(&info->volume), info->volume.channels};
    }
    std::optional<Sink> sinkLocked(uint32_t device) {
        if (device == 0 || !pulse_.ready()) return std::nullopt;
        const uint32_t index = device - 1;
        SinkOut out{&pulse_, {}};
        pulse_.wait(pulse::library().pa_context_get_sink_info_by_index(pulse_.context(), index, &sinkInfo, &out));
        return out.sink;
    }
    std::optional<Sink> sinkLocked(const std::string& name) {
        if (!pulse_.ready()) return std::nullopt;
        SinkOut out{&pulse_, {}};
        pulse_.wait(pulse::library().pa_context_get_sink_info_by_name(pulse_.context(), name.c_str(), &sinkInfo, &out));
        return out.sink;
    }

    pulse::Context pulse_{"Varnoli output"};
};

}  // namespace

std::unique_ptr<OutputVolume> makePulseOutputVolume() { return std::make_unique<PulseOutputVolume>(); }

}  // namespace varnoli
