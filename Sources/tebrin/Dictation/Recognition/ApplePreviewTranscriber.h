#pragma once
#include "tebrin/Dictation/Recognition/LiveText.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varnoli {

class AppleAnalyzerSession;
class MainQueue;
class SpeechRecognizer;
struct Config;

// The live preview's engine on the platform's streaming recogniser: starts and stops one
// AppleAnalyzerSession per recording and passes its updates on, on the main thread, dropping those
// of a session that is no longer current. Made with make_shared (its sessions and posts hold it
// weakly); start and stop are called on the main thread.
class ApplePreviewTranscriber : public std::enable_shared_from_this<ApplePreviewTranscriber> {
public:
    ApplePreviewTranscriber(MainQueue& mainQueue, std::shared_ptr<SpeechRecognizer> platform);
    ~ApplePreviewTranscriber();

    // Set by the live preview before start; called on the main thread.
    std::function<void(const LiveText&)> onUpdate;

    // False when the platform recogniser is not available on this system. Everything that can go
    // wrong later (language, model, audio format, analyzer) only leaves WARN lines.
    bool start(const Config& config, const std::string& vocab);
    void stop();
    // The current session, read by the live preview's audio tap to feed it.
    std::shared_ptr<AppleAnalyzerSession> session();
    bool isRunning();

    // Takes an update of the session started with that generation.
    void publish(const LiveText& update, int generation);
    std::shared_ptr<AppleAnalyzerSession> makeSession(const std::string& language, const std::vector<std::string>& terms,
                                                      int generation);

private:
    MainQueue& mainQueue_;
    std::shared_ptr<SpeechRecognizer> platform_;
    std::mutex lock_;
    bool stopped_ = true;
    int generation_ = 0;
    std::shared_ptr<AppleAnalyzerSession> session_;
};

}  // namespace varnoli
