#include "Platform/SoundPlayer.h"
#include "Platform/linux/PulseContext.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace varnoli {
namespace {

struct Pcm {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::string bytes;
};

uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// The "fmt " and "data" chunks of a 16-bit PCM WAV file; none for anything else.
std::optional<Pcm> readWav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) return std::nullopt;
    Pcm pcm;
    bool sixteenBit = false;
    for (size_t at = 12; at + 8 <= s.size();) {
        const uint32_t size = le32(s, at + 4);
        const size_t body = at + 8;
        if (size > s.size() - body) return std::nullopt;
        if (s.compare(at, 4, "fmt ") == 0 && size >= 16) {
            pcm.channels = static_cast<uint16_t>(static_cast<uint8_t>(s[body + 2]) | static_cast<uint8_t>(s[body + 3]) << 8);
            pcm.rate = le32(s, body + 4);
            sixteenBit = (static_cast<uint8_t>(s[body]) == 1 && static_cast<uint8_t>(s[body + 14]) == 16);
        } else if (s.compare(at, 4, "data") == 0) {
            pcm.bytes = s.substr(body, size);
        }
        at = body + size + (size & 1);
    }
    if (!sixteenBit || pcm.rate == 0 || pcm.channels == 0 || pcm.channels > PA_CHANNELS_MAX || pcm.bytes.empty()) return std::nullopt;
    return pcm;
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
