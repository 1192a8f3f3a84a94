// The platform speech recogniser of the other desktop has no Linux counterpart: this one offers no
// locale and no model, so "apple" recognition is served by whisper.
#include "Platform/SpeechRecognizer.h"

namespace varnoli {
namespace {

SpeechFailure unavailable() { return {"speech recognition is not available on this system", false}; }

class UnavailableSpeechRecognizer final : public SpeechRecognizer {
public:
    bool isAvailable() const override { return false; }
    std::vector<SpeechLocale> supportedLocales(std::stop_token) override { return {}; }
    std::vector<SpeechLocale> installedLocales(SpeechModuleKind) override { return {}; }
    std::variant<bool, SpeechFailure> needsInstallation(const SpeechModule&) override { return unavailable(); }
    std::optional<SpeechFailure> downloadAndInstall(const SpeechModule&, std::stop_token) override {
        return unavailable();
    }
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const SpeechModule&) override { return nullptr; }
    std::optional<SpeechAudioFormat> bestAvailableAudioFormat(const SpeechModule&) override { return std::nullopt; }
    std::unique_ptr<SpeechAudioConverter> makeConverter(const SpeechAudioFormat&) override { return nullptr; }
    std::variant<SpeechAudioFile, SpeechFailure> openAudioFile(const std::filesystem::path&) override {
        return unavailable();
    }
};

}  // namespace

std::shared_ptr<SpeechRecognizer> makeSystemSpeechRecognizer() {
    return std::make_shared<UnavailableSpeechRecognizer>();
}

}  // namespace varnoli
