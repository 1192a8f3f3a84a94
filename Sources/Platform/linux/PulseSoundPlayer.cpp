#include "Platform/SoundPlayer.h"
#include "Platform/WavFile.h"
#include "Platform/linux/PulseContext.h"

#include <cstring>
#include <optional>
#include <string>

namespace varnoli {
namespace {

struct Pcm {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::string bytes;
};

// Cue sounds are short: a file whose samples would take more than this is not played.
constexpr uint64_t maximumBytes = 16u << 20;

// The samples of a 16-bit PCM WAV file; none for anything else.
std::optional<Pcm> readWav(const std::filesystem::path& path) {
    auto file = WavFile::open(path);
    if (!file || !file->format().isPCM16() || file->format().channels > PA_CHANNELS_MAX ||
        file->frames() * file->format().blockAlign > maximumBytes)
        return std::nullopt;
    auto bytes = file->readFrames(0, file->frames());
    if (!bytes) return std::nullopt;
    return Pcm{file->format().sampleRate, file->format().channels, std::move(*bytes)};
}

class PulseSoundPlayer final : public SoundPlayer {
public:
    ~PulseSoundPlayer() override {
        pulse::Context::Lock lock(pulse_, pulse::Context::ifStarted);
        endStream();
    }

    void play(const std::filesystem::path& wav) override {
        auto pcm = readWav(wav);
        pulse::Context::Lock lock(pulse_);
        endStream();
        if (!pcm || !pulse_.ready()) return;
        pcm_ = std::move(*pcm);
        written_ = 0;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, pcm_.rate, static_cast<uint8_t>(pcm_.channels)};
        stream_ = pulse::library().pa_stream_new(pulse_.context(), "Varnoli cue", &spec, nullptr);
        if (!stream_) return;
        pulse::library().pa_stream_set_write_callback(stream_, [](pa_stream*, size_t room, void* self) { static_cast<PulseSoundPlayer*>(self)->write(room); }, this);
        if (pulse::library().pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) endStream();
    }

private:
    // On the loop's thread: hands over what the server has room for, then lets the stream drain.
    void write(size_t room) {
        if (!stream_) return;
        const size_t left = pcm_.bytes.size() - written_;
        const size_t n = std::min(room, left);
        if (n > 0) {
            pulse::library().pa_stream_write(stream_, pcm_.bytes.data() + written_, n, nullptr, 0, PA_SEEK_RELATIVE);
            written_ += n;
        }
        if (written_ == pcm_.bytes.size()) {
            pulse::library().pa_stream_set_write_callback(stream_, nullptr, nullptr);
            if (pa_operation* op = pulse::library().pa_stream_drain(stream_, nullptr, nullptr)) pulse::library().pa_operation_unref(op);
        }
    }
    void endStream() {
        if (!stream_) return;
        pulse::library().pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pulse::library().pa_stream_disconnect(stream_);
        pulse::library().pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    pulse::Context pulse_{"Varnoli sounds"};
    pa_stream* stream_ = nullptr;
    Pcm pcm_;
    size_t written_ = 0;
};

}  // namespace

std::unique_ptr<SoundPlayer> makePulseSoundPlayer() { return std::make_unique<PulseSoundPlayer>(); }

}  // namespace varnoli
