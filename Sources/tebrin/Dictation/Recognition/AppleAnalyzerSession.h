#pragma once
#include "Platform/SpeechRecognizer.h"
#include "tebrin/Dictation/Recognition/LiveText.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnoli {

// One streaming recognition of one recording by the platform recogniser: it converts the
// recorder's 16 kHz mono 16-bit buffers into the analyzer's format, holds audio back until the
// analyzer is ready, and turns volatile and final results into LiveText updates. Made with
// make_shared: its background run holds it only while it runs. Stopped is final.
class AppleAnalyzerSession : public std::enable_shared_from_this<AppleAnalyzerSession> {
public:
    static constexpr size_t queueCapacity = 64;  // the newest buffers the analyzer's input keeps
    static constexpr size_t pendingLimit = 160000;  // 10 s of recorder audio held back at most

    AppleAnalyzerSession(std::shared_ptr<SpeechRecognizer> platform, std::function<void(const LiveText&)> onUpdate);

    // Sets up the input queue and starts the background run; returns at once.
    void start(const std::string& language, const std::vector<std::string>& terms);
    // One buffer as the recorder hands it to its preview tap (on the tap's thread).
    void feed(const std::vector<int16_t>& samples);
    void stop();

    // The background run and its parts.
    void run(const std::string& language, const std::vector<std::string>& terms,
             std::shared_ptr<SpeechInputQueue> stream, std::stop_token stop);
    bool adopt(const std::optional<SpeechAudioFormat>& format);
    void holdBack(const std::vector<int16_t>& samples);
    static std::optional<SpeechAudioBuffer> convert(const std::vector<int16_t>& samples, SpeechAudioConverter& converter,
                                                    const SpeechAudioFormat& to);
    // The failure of the result stream, if any.
    std::optional<SpeechFailure> consume(SpeechAnalyzer& analyzer, std::stop_token stop);

private:
    std::shared_ptr<SpeechRecognizer> platform_;
    std::mutex lock_;
    bool stopped_ = false;
    std::shared_ptr<SpeechInputQueue> continuation_;
    std::optional<std::stop_source> task_;
    std::unique_ptr<SpeechAudioConverter> converter_;
    std::optional<SpeechAudioFormat> analyzerFormat_;
    std::vector<int16_t> pending_;
    int updates_ = 0;
    std::function<void(const LiveText&)> onUpdate_;
};

}  // namespace varnoli
