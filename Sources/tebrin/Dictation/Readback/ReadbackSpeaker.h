#pragma once
#include "Platform/SerialQueue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varnoli {
class MainQueue;
struct Config;

// Reads a dictation aloud with the speech synthesiser: one reading at a time, at the configured
// rate, in the chosen voice or one of the output language, cut at the configured length. The
// synthesiser is driven on the queue "jp.varnoli.readback"; the state of the reading is kept on
// the main thread.
class ReadbackSpeaker {
public:
    struct Spoken {
        bool spoke = false;      // the text was handed to the synthesiser
        bool truncated = false;  // it was cut at readback_max_chars
    };
    // How long a reading may take to start before the user is told.
    static constexpr double stallSeconds = 3.0;

    explicit ReadbackSpeaker(MainQueue& main);
    ~ReadbackSpeaker();

    // Which voice reads: none, the one the settings choose for the output language; a value, that
    // voice ("" the synthesiser's default).
    using VoiceChoice = std::optional<std::string>;

    // Main thread. `onStall` runs when the synthesiser has not started after stallSeconds.
    Spoken speak(const std::string& text, const Config& config, std::function<void()> onStall = {},
                 VoiceChoice voice = std::nullopt);
    // Main thread: reads the sample sentence (the Japanese one for a Japanese voice) in the voice
    // and at the rate the settings choose.
    void preview(const Config& config, std::function<void()> onStall = {});
    // The sample sentence for a voice's language tag.
    static std::string sampleSentence(const std::string& voiceLanguage);
    void stop();
    // A reading is in progress (handed over and neither finished nor stopped).
    bool speaking() const;
    // Runs on the main thread whenever a reading started or ended by itself.
    std::function<void()> onChanged;

    // The text cut at `limit` characters (user-perceived; 0 or less: no limit) and its length.
    struct Cut {
        std::string text;
        size_t length = 0;  // in characters, before the cut
        bool truncated = false;
    };
    static Cut cut(const std::string& text, int64_t limit);

private:
    struct State;
    MainQueue& main_;
    std::shared_ptr<State> state_;
    SerialQueue queue_{"jp.varnoli.readback"};
};

}  // namespace varnoli
