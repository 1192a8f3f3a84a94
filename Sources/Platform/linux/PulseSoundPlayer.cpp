/*
 * Plays one WAV file at a time through a PulseAudio stream. Starting a sound ends the one before
 * it; the server then asks for samples through a write callback, which reads them from the file
 * piece by piece until the last frame is handed over and the stream drains. Public calls hold the
 * context's lock while they touch the stream, the file and the flags they share with the
 * callbacks.
 */
#include "Platform/SoundPlayer.h"
#include "Platform/linux/PulseContext.h"

#include <optional>
#include <string>
#include <utility>

namespace varnoli {
namespace {

// Cue sounds are short: a file whose samples would take more than this is not played.
constexpr uint64_t maximumCueBytes = 16u << 20;

// The channel limit also keeps the count within the uint8_t that the sample spec stores it in.
bool playable(const WavFile& wav) {
    const WavFormat& format = wav.format();
    return format.isPCM16() && format.channels <= PA_CHANNELS_MAX && format.sampleRate <= PA_RATE_MAX;
}

class PulseSoundPlayer final : public SoundPlayer {
public:
    ~PulseSoundPlayer() override {
        // The stream's callbacks hold a bare pointer to this object, so the stream ends before any
        // member is destroyed.
        pulse::Context::Lock lock(pulse_, pulse::Context::ifStarted);
        endStream();
    }

    void play(const std::filesystem::path& wav) override {
        auto file = WavFile::open(wav);
        // With 4-byte frames the limit is 4,194,304 frames, about 87 s at 48 kHz. A cue that is
        // refused still silences the current sound.
        if (!file || file->frames() * file->format().blockAlign > maximumCueBytes) {
            stop();
            return;
        }
        start(std::move(*file), nullptr, "Varnoli cue");
    }

    bool playRecording(WavFile recording, std::function<void()> finished) override {
        return start(std::move(recording), std::move(finished), "Varnoli recording");
    }

    void stop() override {
        pulse::Context::Lock lock(pulse_, pulse::Context::ifStarted);
        endStream();
    }

    bool isPlaying() override {
        pulse::Context::Lock lock(pulse_, pulse::Context::ifStarted);
        return stream_ && !done_;
    }

private:
    // On false, `finished` is never called. On true, it runs once from end(), unless stop(), a
    // later start or destruction drops it first.
    bool start(WavFile wav, std::function<void()> finished, const char* name) {
        pulse::Context::Lock lock(pulse_);
        endStream();
        if (!playable(wav) || !pulse_.ready()) return false;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, wav.format().sampleRate, static_cast<uint8_t>(wav.format().channels)};
        stream_ = pulse::library().pa_stream_new(pulse_.context(), name, &spec, nullptr);
        if (!stream_) return false;
        wav_ = std::move(wav);
        written_ = 0;
        done_ = false;
        finished_ = std::move(finished);
        pulse::library().pa_stream_set_write_callback(stream_, [](pa_stream*, size_t room, void* self) { static_cast<PulseSoundPlayer*>(self)->write(room); }, this);
        pulse::library().pa_stream_set_state_callback(stream_, [](pa_stream* stream, void* self) {
            const pa_stream_state_t state = pulse::library().pa_stream_get_state(stream);
            if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) static_cast<PulseSoundPlayer*>(self)->end();
        }, this);
        // Both callbacks are set by now, so no early request or state change is missed. Failures
        // after this call arrive through the state callback.
        if (pulse::library().pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
            endStream();
            return false;
        }
        return true;
    }

    // On the loop's thread: hands over what the server has room for, read from the file as it
    // goes, then lets the stream drain. A frame that cannot be read ends the sound there.
    void write(size_t room) {
        if (!stream_ || !wav_) return;
        const uint64_t frameBytes = wav_->format().blockAlign;
        // Only whole frames are handed over: room for 4098 bytes with 4-byte frames gives 1024
        // frames, fewer near the end of the file.
        const uint64_t frames = std::min<uint64_t>(room / frameBytes, wav_->frames() - written_);
        std::optional<std::string> bytes = frames > 0 ? wav_->readFrames(written_, frames) : std::nullopt;
        if (bytes && !bytes->empty()) {
            // With no free function given, PulseAudio copies the bytes, so the local string may
            // go.
            pulse::library().pa_stream_write(stream_, bytes->data(), bytes->size(), nullptr, 0, PA_SEEK_RELATIVE);
            written_ += bytes->size() / frameBytes;
        }
        // No room gives zero frames and no bytes, which must not count as a failed read; hence the
        // test on `frames`.
        if (written_ == wav_->frames() || (frames > 0 && !bytes)) {
            // Further requests are cut off first, so the drain is asked for once.
            pulse::library().pa_stream_set_write_callback(stream_, nullptr, nullptr);
            if (pa_operation* op = pulse::library().pa_stream_drain(stream_, [](pa_stream*, int, void* self) { static_cast<PulseSoundPlayer*>(self)->end(); }, this))
                pulse::library().pa_operation_unref(op);
        }
    }

    // On the loop's thread: the sound was heard to the end, or the server ended the stream.
    void end() {
        if (done_) return;
        done_ = true;
        // Emptied before the call, so the handler cannot run twice. The stream itself stays until
        // the next start or stop.
        if (auto finished = std::exchange(finished_, nullptr)) finished();
    }

    void endStream() {
        finished_ = nullptr;
        if (!stream_) return;
        // Callbacks go before the disconnect, whose TERMINATED state would otherwise reach end().
        pulse::library().pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pulse::library().pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pulse::library().pa_stream_disconnect(stream_);
        pulse::library().pa_stream_unref(stream_);
        stream_ = nullptr;
        wav_.reset();
    }

    pulse::Context pulse_{"Varnoli sounds"};
    pa_stream* stream_ = nullptr;
    std::optional<WavFile> wav_;
    uint64_t written_ = 0;  // frames
    bool done_ = false;
    std::function<void()> finished_;
};

}  // namespace

std::unique_ptr<SoundPlayer> makePulseSoundPlayer() { return std::make_unique<PulseSoundPlayer>(); }

}  // namespace varnoli
