#pragma once
#include "Platform/SpeechSynthesizer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {
class MainQueue;

// The speech synthesiser's voices and which of them reads a language.
namespace Readback {

enum class VoiceQuality { standard, enhanced, premium };

struct InstalledVoice {
    std::string identifier;
    std::string language;  // as the synthesiser reports it
    std::string name;
    VoiceQuality quality = VoiceQuality::standard;
    friend bool operator==(const InstalledVoice&, const InstalledVoice&) = default;
};

// The process's one synthesiser (espeak-ng); a test puts its own in place first.
SpeechSynthesizer& synthesizer();
void useSynthesizer(std::shared_ptr<SpeechSynthesizer> synthesizer);

// Lists the voices once in the background; true when a load was started. `onLoaded` (may be
// empty) runs on the main queue when the list changed.
bool loadVoicesInBackground(bool force, MainQueue& main, std::function<void()> onLoaded = {});
// The voice list as it is cached now; none before a load has landed.
std::optional<std::vector<InstalledVoice>> cachedVoices();
// Lists the voices now and keeps the list; never on the main thread.
std::vector<InstalledVoice> installedVoiceList();

// The voices whose language has the setting's primary language, in list order.
std::vector<InstalledVoice> voicesMatching(const std::string& language, const std::vector<InstalledVoice>& installed);
// The voice of a language tag: an exact match first, else the first of its primary language.
std::optional<std::string> languageVoiceIdentifier(const std::string& language, const std::vector<InstalledVoice>& installed);
// The chosen voice when it is installed and speaks the language, else the language's voice.
std::optional<std::string> resolveVoiceIdentifier(const std::string& setting, const std::string& language,
                                                  const std::vector<InstalledVoice>& installed);

}  // namespace Readback
}  // namespace varnoli
