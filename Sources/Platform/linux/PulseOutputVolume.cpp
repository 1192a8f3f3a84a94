#include "Platform/OutputVolume.h"
#include "Platform/linux/PulseContext.h"

#include <unistd.h>

#include <cstdlib>
#include <map>

namespace varnoli {
namespace {

// A device is a sink, known by its index + 1 (callers read 0 as "no device", and the server
// counts from 0); its persistent UID is the sink's name. The volume is
// the loudest channel as a fraction of the normal level.
//
// The default sink's name and the sinks asked about are kept, so that muting as a recording
// starts and unmuting as it stops ask the server only for the change itself. The server's notices
// keep them true: another default sink forgets the name, a change to a sink has it asked for again
// in the background, and a new connection forgets everything.
class PulseOutputVolume final : public OutputVolume {
public:
    PulseOutputVolume() {
        pulse_.setSubscriber(static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                             [this](pa_subscription_event_type_t type, uint32_t index) { serverEvent(type, index); });
    }

    std::optional<uint32_t> defaultOutputDevice() override {
        pulse::Context::Lock lock(pulse_);
        if (!pulse_.ready()) return std::nullopt;
        const std::string sink = defaultSinkLocked();
        if (sink.empty()) return std::nullopt;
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
        // What was just set is known before the server's notice of it comes.
        if (auto known = known_.find(device - 1); s.ok && known != known_.end()) known->second.muted = value != 0;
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
        if (auto known = known_.find(device - 1); s.ok && known != known_.end())
            known->second.volume = pulse::library().pa_cvolume_max(&volume);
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
    static Sink sinkOf(const pa_sink_info& info) {
        return Sink{info.index, info.name ? info.name : "", info.mute != 0, pulse::library().pa_cvolume_max(&info.volume),
                    info.volume.channels};
    }
    static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* o = static_cast<SinkOut*>(data);
        if (eol || !info) {
            o->pulse->signal();
            return;
        }
        o->sink = sinkOf(*info);
    }
    std::optional<Sink> sinkLocked(uint32_t device) {
        if (device == 0 || !pulse_.ready()) return std::nullopt;
        const uint32_t index = device - 1;
        forgetIfReconnected();
        if (auto known = known_.find(index); known != known_.end()) return known->second;
        SinkOut out{&pulse_, {}};
        pulse_.wait(pulse::library().pa_context_get_sink_info_by_index(pulse_.context(), index, &sinkInfo, &out));
        return kept(out.sink);
    }
    std::optional<Sink> sinkLocked(const std::string& name) {
        if (!pulse_.ready()) return std::nullopt;
        forgetIfReconnected();
        for (const auto& [index, sink] : known_)
            if (sink.name == name) return sink;
        SinkOut out{&pulse_, {}};
        pulse_.wait(pulse::library().pa_context_get_sink_info_by_name(pulse_.context(), name.c_str(), &sinkInfo, &out));
        return kept(out.sink);
    }
    std::optional<Sink> kept(const std::optional<Sink>& sink) {
        if (sink && !asking_.contains(sink->index)) known_[sink->index] = *sink;
        return sink;
    }
    std::string defaultSinkLocked() {
        forgetIfReconnected();
        if (defaultSink_) return *defaultSink_;
        std::string sink, source;
        if (!pulse_.serverInfo(sink, source)) return "";
        defaultSink_ = sink;
        return sink;
    }
    // What was learnt on an earlier connection missed the notices since.
    void forgetIfReconnected() {
        if (knownOn_ == pulse_.connections()) return;
        knownOn_ = pulse_.connections();
        known_.clear();
        asking_.clear();
        defaultSink_.reset();
    }

    // On the loop's thread. A changed sink is asked for again without waiting; until the last
    // answer about it has come, a caller asks the server itself.
    void serverEvent(pa_subscription_event_type_t type, uint32_t index) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) defaultSink_.reset();
        if (facility != PA_SUBSCRIPTION_EVENT_SINK) return;
        known_.erase(index);
        if (kind != PA_SUBSCRIPTION_EVENT_CHANGE) return;
        pa_operation* asked = pulse::library().pa_context_get_sink_info_by_index(
            pulse_.context(), index,
            [](pa_context*, const pa_sink_info* info, int eol, void* self) {
                // A sink gone meanwhile leaves its question open: it is asked for when needed.
                if (eol || !info) return;
                auto* me = static_cast<PulseOutputVolume*>(self);
                auto asking = me->asking_.find(info->index);
                if (asking == me->asking_.end() || --asking->second > 0) return;  // a later answer is on its way
                me->asking_.erase(asking);
                me->known_[info->index] = sinkOf(*info);
            },
            this);
        if (!asked) return;
        pulse::library().pa_operation_unref(asked);
        ++asking_[index];
    }

    std::map<uint32_t, Sink> known_;      // by the server's index
    std::map<uint32_t, int> asking_;      // questions on their way, by index
    std::optional<std::string> defaultSink_;
    uint64_t knownOn_ = 0;                // the connection they were learnt on
    // Last, so that it is the first to go: its loop thread runs no callback of this object once
    // the members those callbacks use are gone.
    pulse::Context pulse_{"Varnoli output"};
};

}  // namespace

std::unique_ptr<OutputVolume> makePulseOutputVolume() { return std::make_unique<PulseOutputVolume>(); }

}  // namespace varnoli
