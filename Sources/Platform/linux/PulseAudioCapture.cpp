#include "Platform/AudioCapture.h"
#include "Platform/linux/PulseContext.h"


#include <atomic>
#include <cstdio>
#include <mutex>

namespace varnoli {

std::string AudioFormat::description() const {
    char text[96];
    std::snprintf(text, sizeof text, "%.0f Hz, %d ch, float32 interleaved", sampleRate, channels);
    return text;
}

namespace {

constexpr double outputRate = 16000;

// A record stream on one source. The stream asks for the source's own rate and channel count in
// float, so what the device delivers and what the tap is given never differ here.
//
// The source a start records from and its format are learnt once and kept, so that the voice key
// asks the server for nothing but the stream. The server's notices that may change them (another
// default input, a change to that source or its removal) have them learnt again in the background,
// and a new connection to the server forgets them.
class PulseEngine final : public AudioEngine {
public:
    PulseEngine() {
        pulse_.setSubscriber(static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                             [this](pa_subscription_event_type_t type, uint32_t index) { serverEvent(type, index); });
    }
    ~PulseEngine() override {
        stop();
        pulse::Context::Lock lock(pulse_, pulse::Context::ifStarted);
        handler_ = nullptr;
    }

    std::optional<AudioFormat> hardwareFormat() override { return sourceFormat(); }
    std::optional<AudioFormat> tapFormat() override { return sourceFormat(); }
    bool soundServerAnswers() override {
        pulse::Context::Lock lock(pulse_);
        return pulse_.ready();
    }

    int setInputDevice(const std::string& uid) override {
        pulse::Context::Lock lock(pulse_);
        if (!pulse_.ready()) return PA_ERR_CONNECTIONREFUSED;
        auto source = sourceLocked(uid);
        if (!source) return PA_ERR_NOENTITY;
        device_ = uid;
        remember(*source);
        return 0;
    }

    void installTap(size_t framesPerBuffer, Tap tap) override {
        pulse::Context::Lock lock(pulse_, pulse::Context::ifStarted);
        framesPerBuffer_ = framesPerBuffer;
        tap_ = std::move(tap);
    }
    void removeTap() override {
        pulse::Context::Lock lock(pulse_, pulse::Context::ifStarted);
        tap_ = nullptr;
    }

    std::optional<std::string> start() override {
        pulse::Context::Lock lock(pulse_);
        if (stream_) return std::nullopt;
        if (!pulse_.ready())
            return pulse::openLibrary() ? std::string("the sound server does not answer") : pulse::libraryFailure();
        bool asked = false;
        auto source = recordedSourceLocked(asked);
        if (!source) return std::string("no input device");
        auto error = connectLocked(*source);
        if (error && !asked) {
            // What was known may have gone an instant ago, before its notice came: ask again.
            known_.reset();
            source = recordedSourceLocked(asked);
            if (!source) return std::string("no input device");
            error = connectLocked(*source);
        }
        if (!error) running_ = true;
        return error;
    }

    void stop() override {
        pulse::Context::Lock lock(pulse_, pulse::Context::ifStarted);
        running_ = false;
        if (!stream_) return;
        pulse::library().pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pulse::library().pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pulse::library().pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        pulse::library().pa_stream_disconnect(stream_);
        pulse::library().pa_stream_unref(stream_);
        stream_ = nullptr;
        sourceIndex_ = PA_INVALID_INDEX;
    }

    bool isRunning() const override { return running_; }

    // The server's changes are followed from the first connection on (every connection
    // subscribes). Only a change to what a running capture records from is reported: its source
    // going away, being suspended or changing its format, or, when it follows the default input,
    // another default. Between recordings nothing is reported: what a start records from is
    // learnt again instead.
    void setConfigurationChangeHandler(std::function<void()> handler) override {
        pulse::Context::Lock lock(pulse_, pulse::Context::ifStarted);
        handler_ = std::move(handler);
    }

private:
    struct Source {
        uint32_t index = 0;
        std::string name;
        AudioFormat format;
    };
    // The source a start records from, for the chosen device (empty: the default input), as the
    // connection of that number told it.
    struct Known {
        std::string device;
        uint64_t connection = 0;
        Source source;
    };

    // Connects the record stream to the source and waits until it is ready: the error's text when
    // it cannot.
    std::optional<std::string> connectLocked(const Source& source) {
        sourceIndex_ = source.index;
        sourceName_ = source.name;
        format_ = source.format;
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(format_.sampleRate),
                            static_cast<uint8_t>(format_.channels)};
        stream_ = pulse::library().pa_stream_new(pulse_.context(), "Varnoli dictation", &spec, nullptr);
        if (!stream_) return std::string(pulse::library().pa_strerror(pulse::library().pa_context_errno(pulse_.context())));
        pulse::library().pa_stream_set_state_callback(stream_, [](pa_stream*, void* self) { static_cast<PulseEngine*>(self)->pulse_.signal(); }, this);
        pulse::library().pa_stream_set_read_callback(stream_, [](pa_stream*, size_t, void* self) { static_cast<PulseEngine*>(self)->read(); }, this);
        pulse::library().pa_stream_set_moved_callback(stream_, [](pa_stream*, void* self) { static_cast<PulseEngine*>(self)->changed(); }, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(framesPerBuffer_ * format_.channels * sizeof(float));
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pulse::library().pa_stream_connect_record(stream_, source.name.c_str(), &attr, flags) < 0) return failStart();
        for (;;) {
            const pa_stream_state_t state = pulse::library().pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) return failStart();
            pulse_.waitSignal();
        }
        pulse::library().pa_stream_set_state_callback(stream_, [](pa_stream* s, void* self) {
            if (!PA_STREAM_IS_GOOD(pulse::library().pa_stream_get_state(s))) static_cast<PulseEngine*>(self)->changed();
        }, this);
        return std::nullopt;
    }

    std::optional<std::string> failStart() {
        std::string error = pulse::library().pa_strerror(pulse::library().pa_context_errno(pulse_.context()));
        pulse::library().pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pulse::library().pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pulse::library().pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        pulse::library().pa_stream_disconnect(stream_);
        pulse::library().pa_stream_unref(stream_);
        stream_ = nullptr;
        sourceIndex_ = PA_INVALID_INDEX;
        return error;
    }

    std::optional<AudioFormat> sourceFormat() {
        pulse::Context::Lock lock(pulse_);
        if (!pulse_.ready()) return std::nullopt;
        bool asked = false;
        auto source = recordedSourceLocked(asked);
        if (!source) return std::nullopt;
        return source->format;
    }

    // What a start records from: what is known, else asked of the server now (`asked`).
    std::optional<Source> recordedSourceLocked(bool& asked) {
        if (known_ && known_->device == device_ && known_->connection == pulse_.connections()) return known_->source;
        asked = true;
        auto source = sourceLocked(device_.empty() ? defaultSourceLocked() : device_);
        if (source) remember(*source);
        return source;
    }

    void remember(const Source& source) { known_ = Known{device_, pulse_.connections(), source}; }

    std::string defaultSourceLocked() {
        std::string sink, source;
        pulse_.serverInfo(sink, source);
        return source;
    }

    std::optional<Source> sourceLocked(const std::string& name) {
        if (name.empty()) return std::nullopt;
        struct Out {
            pulse::Context* pulse;
            std::optional<Source> source;
        } out{&pulse_, {}};
        pulse_.wait(pulse::library().pa_context_get_source_info_by_name(
            pulse_.context(), name.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* o = static_cast<Out*>(data);
                if (eol || !info) {
                    o->pulse->signal();
                    return;
                }
                o->source = sourceOf(*info);
            },
            &out));
        return out.source;
    }

    static Source sourceOf(const pa_source_info& info) {
        return Source{info.index, info.name, AudioFormat{static_cast<double>(info.sample_spec.rate), info.sample_spec.channels}};
    }

    // On the loop's thread: the capture thread of this engine.
    void read() {
        while (stream_ && pulse::library().pa_stream_readable_size(stream_) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pulse::library().pa_stream_peek(stream_, &data, &bytes) < 0) return;
            if (bytes == 0) return;
            const size_t frameBytes = sizeof(float) * static_cast<size_t>(format_.channels);
            if (data && tap_ && running_) tap_(static_cast<const float*>(data), bytes / frameBytes, format_);
            pulse::library().pa_stream_drop(stream_);
        }
    }

    // On the loop's thread. Other sources coming and going (a headset plugged in, a sink's
    // monitor) leave the recording alone.
    void serverEvent(pa_subscription_event_type_t type, uint32_t index) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // Another default input may have another name: forgotten at once. A change to the known
        // source keeps its name, and each stream that starts or stops on it brings one (idle and
        // running): it is kept meanwhile, since a stream asks for its own format anyway.
        const bool aboutKnown = facility == PA_SUBSCRIPTION_EVENT_SOURCE && known_ && index == known_->source.index;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER || aboutKnown)
            learnAgain(facility == PA_SUBSCRIPTION_EVENT_SERVER || kind == PA_SUBSCRIPTION_EVENT_REMOVE);
        if (!stream_) return;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && index == sourceIndex_) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) changed();
            else if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) checkRecordedSource();
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER && device_.empty()) {
            checkDefaultSource();
        }
    }

    // On the loop's thread: asks the server without waiting what a start records from, forgetting
    // what is known first when it may be wrong. One question at a time; a notice that comes
    // meanwhile has it asked once more.
    void learnAgain(bool forget) {
        if (forget) known_.reset();
        // A question asked on an earlier connection gets no answer.
        if (learning_ && learningOn_ == pulse_.connections()) {
            learnAgain_ = true;
            forgetAgain_ = forgetAgain_ || forget;
            return;
        }
        learning_ = true;
        learningOn_ = pulse_.connections();
        learnAgain_ = forgetAgain_ = false;
        learnt_.reset();
        learningFor_ = device_;
        if (!device_.empty()) {
            learnSource(device_);
            return;
        }
        const bool asked = release(pulse::library().pa_context_get_server_info(
            pulse_.context(),
            [](pa_context*, const pa_server_info* info, void* self) {
                auto* me = static_cast<PulseEngine*>(self);
                if (info && info->default_source_name && *info->default_source_name) me->learnSource(info->default_source_name);
                else me->learnt();
            },
            this));
        if (!asked) learning_ = false;
    }

    void learnSource(const std::string& name) {
        const bool asked = release(pulse::library().pa_context_get_source_info_by_name(
            pulse_.context(), name.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* self) {
                auto* me = static_cast<PulseEngine*>(self);
                if (!eol && info) me->learnt_ = sourceOf(*info);
                else me->learnt();
            },
            this));
        if (!asked) learning_ = false;
    }

    // The answer is kept unless another notice came while it was asked for, or another device
    // was chosen meanwhile.
    void learnt() {
        learning_ = false;
        if (learnAgain_) {
            learnAgain(forgetAgain_);
            return;
        }
        if (learnt_ && learningFor_ == device_) remember(*learnt_);
    }

    // A change of the recorded source that ends the capture: suspended, or another format. A
    // change of its volume or of idle and running is none.
    void checkRecordedSource() {
        release(pulse::library().pa_context_get_source_info_by_index(
            pulse_.context(), sourceIndex_,
            [](pa_context*, const pa_source_info* info, int eol, void* self) {
                auto* me = static_cast<PulseEngine*>(self);
                if (eol || !info || !me->stream_ || info->index != me->sourceIndex_) return;
                const AudioFormat now{static_cast<double>(info->sample_spec.rate), info->sample_spec.channels};
                if (info->state == PA_SOURCE_SUSPENDED || now != me->format_) me->changed();
            },
            this));
    }

    // The server reports every change of its settings; only another default input counts.
    void checkDefaultSource() {
        release(pulse::library().pa_context_get_server_info(
            pulse_.context(),
            [](pa_context*, const pa_server_info* info, void* self) {
                auto* me = static_cast<PulseEngine*>(self);
                if (!info || !me->stream_ || !me->device_.empty()) return;
                const std::string now = info->default_source_name ? info->default_source_name : "";
                if (now != me->sourceName_) me->changed();
            },
            this));
    }

    static bool release(pa_operation* operation) {
        if (!operation) return false;
        pulse::library().pa_operation_unref(operation);
        return true;
    }

    void changed() {
        if (handler_) handler_();
    }

    pa_stream* stream_ = nullptr;
    std::string device_;
    std::string sourceName_;  // the source being recorded
    uint32_t sourceIndex_ = PA_INVALID_INDEX;
    AudioFormat format_;
    size_t framesPerBuffer_ = 4096;
    Tap tap_;
    std::function<void()> handler_;
    std::atomic<bool> running_{false};
    std::optional<Known> known_;
    // A question about the source on its way: asked on that connection, about that chosen device;
    // to be asked again (forgetting what is known) when it is answered.
    bool learning_ = false, learnAgain_ = false, forgetAgain_ = false;
    uint64_t learningOn_ = 0;
    std::string learningFor_;
    std::optional<Source> learnt_;
    // Last, so that it is the first to go: its loop thread runs no callback of this engine once
    // the members those callbacks use are gone.
    pulse::Context pulse_{"Varnoli capture"};
};

// Mixes the channels down to mono, then resamples to 16 kHz 16-bit with libsoxr.
class SoxrConverter final : public AudioConverter {
public:
    SoxrConverter(const pulse::Resampler& lib, soxr_t soxr, AudioFormat from) : lib_(lib), soxr_(soxr), from_(from) {}
    ~SoxrConverter() override { lib_.soxr_delete(soxr_); }

    Result convert(const float* samples, size_t frames) override {
        mono_.resize(frames);
        const size_t channels = static_cast<size_t>(from_.channels);
        for (size_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
            mono_[f] = sum / static_cast<float>(channels);
        }
        return process(mono_.data(), frames);
    }
    Result drain() override { return process(nullptr, 0); }

private:
    Result process(const float* in, size_t frames) {
        Result result;
        result.samples.resize(static_cast<size_t>(static_cast<double>(frames) * outputRate / from_.sampleRate) + 1024);
        size_t done = 0, made = 0;
        if (soxr_error_t error = lib_.soxr_process(soxr_, in, frames, &done, result.samples.data(), result.samples.size(), &made)) {
            result.error = error;
            result.samples.clear();
            return result;
        }
        result.samples.resize(made);
        return result;
    }

    const pulse::Resampler& lib_;
    soxr_t soxr_;
    AudioFormat from_;
    std::vector<float> mono_;
};

class PulseAudioCapture final : public AudioCapture {
public:
    std::unique_ptr<AudioEngine> makeEngine() override { return std::make_unique<PulseEngine>(); }
    std::unique_ptr<AudioConverter> makeConverter(const AudioFormat& from) override {
        const pulse::Resampler* lib = pulse::resampler();
        if (!lib || from.sampleRate <= 0 || from.channels < 1) return nullptr;
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = lib->soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
        const soxr_quality_spec_t quality = lib->soxr_quality_spec(SOXR_HQ, 0);
        soxr_t soxr = lib->soxr_create(from.sampleRate, outputRate, 1, &error, &io, &quality, nullptr);
        if (error || !soxr) return nullptr;
        return std::make_unique<SoxrConverter>(*lib, soxr, from);
    }
};

}  // namespace

std::unique_ptr<AudioCapture> makePulseAudioCapture() { return std::make_unique<PulseAudioCapture>(); }

}  // namespace varnoli
