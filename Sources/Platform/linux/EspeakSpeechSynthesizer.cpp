#include "Platform/SpeechSynthesizer.h"
#include "Platform/linux/DynamicLibrary.h"
#include "Platform/linux/PulseContext.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace varnoli {
namespace {

#define VARNOLI_ESPEAK_FUNCTIONS(X) \
    X(espeak_Initialize)            \
    X(espeak_ListVoices)            \
    X(espeak_SetParameter)          \
    X(espeak_SetSynthCallback)      \
    X(espeak_SetVoiceByName)        \
    X(espeak_Synth)

struct Espeak {
    VARNOLI_ESPEAK_FUNCTIONS(VARNOLI_DYNAMIC_MEMBER)
};

// The library is opened by the first reading or voice list, not by every start of the program.
const Espeak* espeak() {
    static const auto library =
        dynamic::openTable<Espeak>("libespeak-ng.so.1", VARNOLI_LOOK_UP_ALL(VARNOLI_ESPEAK_FUNCTIONS));
    return library.table ? &*library.table : nullptr;
}

// espeak-ng's words a minute for a rate of 0 to 1: its usual 175 at 0.5, 80 at 0 and 450 at 1,
// linear in between.
int wordsPerMinute(double rate) {
    const double r = std::clamp(std::isfinite(rate) ? rate : 0.5, 0.0, 1.0);
    return int(std::lround(r <= 0.5 ? 80 + r * 2 * (175 - 80) : 175 + (r - 0.5) * 2 * (450 - 175)));
}

// The first language of espeak-ng's list of (priority byte, name) pairs.
std::string firstLanguage(const char* languages) {
    return languages && languages[0] ? std::string(languages + 1) : std::string();
}

// At most this much sound is made ahead of what plays: a long text never sits in memory whole.
constexpr size_t aheadBytes = 22050 * 2 * 8;

class EspeakSpeechSynthesizer final : public SpeechSynthesizer {
public:
    ~EspeakSpeechSynthesizer() override { stop(); }

    std::vector<SynthesizerVoice> voices() override {
        std::unique_lock engine(engineLock_, std::try_to_lock);
        // While a reading holds the synthesiser, the list read before it answers.
        if (!engine.owns_lock() || !initialise()) return voices_;
        std::vector<SynthesizerVoice> found;
        for (const espeak_VOICE** voice = espeak()->espeak_ListVoices(nullptr); voice && *voice; ++voice) {
            const std::string identifier = (*voice)->identifier ? (*voice)->identifier : "";
            // MBROLA voices speak only with MBROLA's own voice files, which are not installed with espeak-ng.
            if (identifier.empty() || identifier.starts_with("mb/")) continue;
            found.push_back({identifier, firstLanguage((*voice)->languages), (*voice)->name ? (*voice)->name : ""});
        }
        voices_ = found;
        return found;
    }

    bool speak(Reading reading) override {
        stop();
        std::lock_guard engine(engineLock_);
        if (!initialise()) return false;
        const uint64_t id = begin(reading);
        if (!id) return false;
        espeak()->espeak_SetVoiceByName(reading.voice.empty() ? "en" : reading.voice.c_str());
        espeak()->espeak_SetParameter(espeakRATE, wordsPerMinute(reading.rate), 0);
        current_ = this;
        espeak()->espeak_Synth(reading.text.c_str(), reading.text.size() + 1, 0, POS_CHARACTER, 0,
                               espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
        current_ = nullptr;
        pulse::Context::Lock loop(pulse_);
        std::lock_guard lock(state_);
        if (id == reading_) {
            synthesised_ = true;
            pump();
        }
        return true;
    }

    void stop() override {
        std::function<void()> finished;
        {
            pulse::Context::Lock loop(pulse_, pulse::Context::ifStarted);
            std::lock_guard lock(state_);
            if (!reading_) return;
            finished = end();
        }
        room_.notify_all();
        if (finished) finished();
    }

    bool isSpeaking() override {
        std::lock_guard lock(state_);
        return reading_ != 0;
    }

private:
    bool initialise() {
        if (sampleRate_ > 0) return true;
        if (!espeak() || sampleRate_ < 0) return false;
        sampleRate_ = espeak()->espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, 0);
        if (sampleRate_ <= 0) {
            sampleRate_ = -1;
            return false;
        }
        espeak()->espeak_SetSynthCallback(&EspeakSpeechSynthesizer::synthesised);
        return true;
    }

    // Opens the playback stream of a new reading; its number, 0 when there is no sound server.
    uint64_t begin(Reading& reading) {
        pulse::Context::Lock loop(pulse_);
        if (!pulse_.ready()) return 0;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(sampleRate_), 1};
        pa_stream* stream = pulse::library().pa_stream_new(pulse_.context(), "Varnoli read-back", &spec, nullptr);
        if (!stream) return 0;
        std::lock_guard lock(state_);
        stream_ = stream;
        reading_ = ++readings_;
        samples_.clear();
        written_ = 0;
        synthesised_ = false;
        cancelled_ = false;
        started_ = std::move(reading.started);
        finished_ = std::move(reading.finished);
        pulse::library().pa_stream_set_write_callback(stream_, [](pa_stream*, size_t, void* self) {
            auto* me = static_cast<EspeakSpeechSynthesizer*>(self);
            std::lock_guard lock(me->state_);
            me->pump();
        }, this);
        pulse::library().pa_stream_set_started_callback(stream_, [](pa_stream*, void* self) {
            auto* me = static_cast<EspeakSpeechSynthesizer*>(self);
            std::function<void()> started;
            {
                std::lock_guard lock(me->state_);
                started = std::exchange(me->started_, nullptr);
            }
            if (started) started();
        }, this);
        // A short buffer: the reading is heard as soon as its first words are made.
        const uint32_t fifthOfASecond = uint32_t(sampleRate_) * 2 / 5;
        const pa_buffer_attr buffer{uint32_t(-1), fifthOfASecond, uint32_t(-1), uint32_t(-1), uint32_t(-1)};
        if (pulse::library().pa_stream_connect_playback(stream_, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr,
                                                        nullptr) < 0) {
            end();
            return 0;
        }
        return reading_;
    }

    // espeak-ng hands over each piece of sound as it makes it; 1 stops the synthesis.
    static int synthesised(short* samples, int count, espeak_EVENT*) {
        EspeakSpeechSynthesizer* me = current_;
        if (!me) return 1;
        {
            pulse::Context::Lock loop(me->pulse_);
            std::lock_guard lock(me->state_);
            if (me->cancelled_ || !me->reading_) return 1;
            if (samples && count > 0) me->samples_.append(reinterpret_cast<const char*>(samples), size_t(count) * 2);
            me->pump();
        }
        std::unique_lock lock(me->state_);
        me->room_.wait(lock, [me] { return me->cancelled_ || me->samples_.size() - me->written_ < aheadBytes; });
        return me->cancelled_ ? 1 : 0;
    }

    // Hands the stream what it has room for; once everything was made and handed over, drains it.
    // Called with the loop and the state locked.
    void pump() {
        if (!stream_ || pulse::library().pa_stream_get_state(stream_) != PA_STREAM_READY) return;
        const size_t room = pulse::library().pa_stream_writable_size(stream_);
        const size_t n = std::min(room == size_t(-1) ? 0 : room, samples_.size() - written_);
        if (n > 0) {
            pulse::library().pa_stream_write(stream_, samples_.data() + written_, n, nullptr, 0, PA_SEEK_RELATIVE);
            written_ += n;
            if (written_ > aheadBytes) {  // keep only what is still to be written
                samples_.erase(0, written_);
                written_ = 0;
            }
            room_.notify_all();
        }
        if (synthesised_ && written_ == samples_.size() && !draining_) {
            draining_ = true;
            pulse::library().pa_stream_set_write_callback(stream_, nullptr, nullptr);
            if (pa_operation* op = pulse::library().pa_stream_drain(stream_, [](pa_stream*, int, void* self) {
                    auto* me = static_cast<EspeakSpeechSynthesizer*>(self);
                    std::function<void()> finished;
                    {
                        std::lock_guard lock(me->state_);
                        finished = me->end();
                    }
                    if (finished) finished();
                }, this))
                pulse::library().pa_operation_unref(op);
        }
    }

    // Ends the stream of the reading; its `finished`, to be called without the locks. Called with
    // the loop (if it runs) and the state locked.
    std::function<void()> end() {
        if (stream_) {
            pulse::library().pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pulse::library().pa_stream_set_started_callback(stream_, nullptr, nullptr);
            pulse::library().pa_stream_disconnect(stream_);
            pulse::library().pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        cancelled_ = true;
        draining_ = false;
        reading_ = 0;
        samples_.clear();
        written_ = 0;
        started_ = nullptr;
        return std::exchange(finished_, nullptr);
    }

    static inline EspeakSpeechSynthesizer* current_ = nullptr;  // espeak-ng's callback has no context
    std::mutex engineLock_;  // espeak-ng is one engine per process: one call at a time
    int sampleRate_ = 0;     // -1: the library could not be started
    std::vector<SynthesizerVoice> voices_;

    pulse::Context pulse_{"Varnoli read-back"};
    std::mutex state_;
    std::condition_variable room_;
    pa_stream* stream_ = nullptr;
    uint64_t readings_ = 0;
    uint64_t reading_ = 0;  // the reading in progress; 0 for none
    std::string samples_;
    size_t written_ = 0;
    bool synthesised_ = false;
    bool cancelled_ = false;
    bool draining_ = false;
    std::function<void()> started_;
    std::function<void()> finished_;
};

}  // namespace

std::unique_ptr<SpeechSynthesizer> makeEspeakSpeechSynthesizer() { return std::make_unique<EspeakSpeechSynthesizer>(); }

}  // namespace varnoli
