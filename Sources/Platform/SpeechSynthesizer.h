#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnoli {

// One voice of the speech synthesiser.
struct SynthesizerVoice {
    std::string identifier;  // what speak() takes
    std::string language;    // its language tag as the synthesiser reports it ("en-us", "ja")
    std::string name;
    friend bool operator==(const SynthesizerVoice&, const SynthesizerVoice&) = default;
};

// Reads text aloud on the default output. One reading at a time: a new one ends the one before.
// The callbacks run on a thread of the synthesiser's own.
class SpeechSynthesizer {
public:
    struct Reading {
        std::string text;
        std::string voice;  // an identifier of voices(); empty: the synthesiser's default
        double rate = 0.5;  // 0 slowest, 0.5 the synthesiser's usual pace, 1 fastest
        std::function<void()> started;   // the first samples are playing
        std::function<void()> finished;  // the last samples were played, or the reading was stopped
    };

    virtual ~SpeechSynthesizer() = default;
    // The installed voices; may take a while (it reads the voice files).
    virtual std::vector<SynthesizerVoice> voices() = 0;
    // Starts the reading; false (and no callback) when there is no synthesiser or no sound server.
    // Blocks while the text is turned into samples, not while they play.
    virtual bool speak(Reading reading) = 0;
    // Ends the reading at once; its `finished` runs.
    virtual void stop() = 0;
    virtual bool isSpeaking() = 0;
};

// espeak-ng, played through the sound server (linux/EspeakSpeechSynthesizer.cpp).
std::unique_ptr<SpeechSynthesizer> makeEspeakSpeechSynthesizer();

}  // namespace varnoli
