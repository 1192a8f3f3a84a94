/*
 * Makes the analyzers and converters that the scripted recogniser hands out. A new analyzer is
 * noted in the call log, given its own copy of the script in force at that moment and then
 * registered, which is what waitForAnalyzers() waits for.
 */
#include "Platform/fake/FakeSpeechRecognizer.h"

#include <chrono>

namespace varnoli {
namespace {

// Same rate and channel count: each 16-bit sample becomes one float. A buffer of the single sample
// 0x7fff plays a converter error.
class FakeSpeechConverter final : public SpeechAudioConverter {
public:
    explicit FakeSpeechConverter(SpeechAudioFormat format) : format_(format) {}
    Output convert(size_t capacity, const Input& input) override {
        Output output{Status::inputRanDry, {format_, {}}, std::nullopt};
        while (auto samples = input()) {
            // The error carries an empty buffer, so samples converted earlier in the same call are
            // lost with it.
            if (samples->size() == 1 && (*samples)[0] == 0x7fff) return {Status::error, {format_, {}}, "scripted failure"};
            // Dividing by 32768 maps the 16-bit range to -1.0 up to just below 1.0: 16384 becomes
            // 0.5.
            for (int16_t sample : *samples)
                if (output.buffer.samples.size() < capacity) output.buffer.samples.push_back(sample / 32768.0f);
            output.status = Status::haveData;
        }
        return output;
    }

private:
    SpeechAudioFormat format_;
};

}  // namespace

std::unique_ptr<SpeechAnalyzer> FakeSpeechRecognizer::makeAnalyzer(const SpeechModule& module) {
    note(std::string("analyzer ") + (module.kind == SpeechModuleKind::dictation ? "dictation " : "speech ") +
         module.locale.identifier);
    const bool dictation = module.kind == SpeechModuleKind::dictation && dictationScript;
    auto analyzer = std::make_unique<Analyzer>(*this, module, dictation ? *dictationScript : script);
    {
        std::lock_guard lock(mutex_);
        // The list holds a bare pointer while the caller owns the analyzer; its destructor takes
        // the pointer out again through forget().
        analyzers_.push_back(analyzer.get());
    }
    changed_.notify_all();
    return analyzer;
}

std::unique_ptr<SpeechAudioConverter> FakeSpeechRecognizer::makeConverter(const SpeechAudioFormat& to) {
    if (!converterAvailable) return nullptr;
    return std::make_unique<FakeSpeechConverter>(to);
}

bool FakeSpeechRecognizer::waitForAnalyzers(size_t count) {
    std::unique_lock lock(mutex_);
    // Destroyed analyzers have left the list, so this waits for `count` of them to be alive at
    // once.
    return changed_.wait_for(lock, std::chrono::seconds(2), [&] { return analyzers_.size() >= count; });
}

}  // namespace varnoli
