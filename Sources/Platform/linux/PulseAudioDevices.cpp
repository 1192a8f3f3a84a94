/*
 * Lists the sound server's sources as microphone candidates and finds the default one among them.
 * Each query locks the loop and asks the server afresh: a callback on the loop's thread fills a
 * list on the caller's stack while the caller sleeps in wait(). Nothing is cached between calls.
 */
#include "Platform/AudioDevices.h"
#include "Platform/linux/PulseContext.h"

namespace varnoli {
namespace {

// Sources are the server's inputs. An output's monitor records what plays, not a microphone: it
// is listed as hidden, so it is offered only when it is the user's stored choice.
class PulseAudioDevices final : public AudioDevices {
public:
    std::vector<AudioInputCandidate> inputDevices() override {
        pulse::Context::Lock lock(pulse_);
        return inputDevicesLocked();
    }

    std::optional<uint32_t> defaultInputDevice() override {
        std::string sink, source;
        pulse::Context::Lock lock(pulse_);
        if (!pulse_.serverInfo(sink, source) || source.empty()) return std::nullopt;
        // The server names its default source but gives no index, so the id comes from matching
        // that name against a fresh list.
        for (const auto& c : inputDevicesLocked())
            if (c.uid == source) return c.id;
        return std::nullopt;
    }

    std::optional<std::string> deviceName(uint32_t id) override {
        for (const auto& c : inputDevices())
            if (c.id == id) return c.name;
        return std::nullopt;
    }

private:
    std::vector<AudioInputCandidate> inputDevicesLocked() {
        struct Out {
            pulse::Context* pulse;
            std::vector<AudioInputCandidate> list;
        } out{&pulse_, {}};
        // Comes before context() is read, because ready() may replace the connection.
        if (!pulse_.ready()) return {};
        pulse_.wait(pulse::library().pa_context_get_source_info_list(
            pulse_.context(),
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* o = static_cast<Out*>(data);
                // The callback runs once per source, then once more with eol set: positive at the
                // end, negative on an error. Without the signal the caller would sleep on in
                // wait().
                if (eol || !info) {
                    o->pulse->signal();
                    return;
                }
                if (info->sample_spec.channels == 0 || !info->name) return;
                AudioInputCandidate c;
                c.id = info->index + 1;  // 0 reads as "no device"; the server counts from 0
                c.uid = info->name;
                c.name = info->description ? info->description : info->name;
                c.inputChannels = info->sample_spec.channels;
                // An ordinary microphone has PA_INVALID_INDEX here.
                c.isHidden = info->monitor_of_sink != PA_INVALID_INDEX;
                o->list.push_back(std::move(c));
            },
            &out));
        return out.list;
    }

    pulse::Context pulse_{"Varnoli devices"};
};

}  // namespace

std::unique_ptr<AudioDevices> makePulseAudioDevices() { return std::make_unique<PulseAudioDevices>(); }

}  // namespace varnoli
