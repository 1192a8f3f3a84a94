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
// The one slot told (on the main queue) whenever a background load changed the list; the voice
// picker of the settings sets it and empties it when it goes. Main thread only.
void setOnVoicesLoaded(std::function<void()> onLoaded);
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

// One row of the voice picker: the voice of the output language, a chosen voice that is no longer
// installed, or an installed voice.
struct VoiceRow {
    enum class Kind { notInstalled, voice, followLanguage };
    Kind kind = Kind::followLanguage;
    std::string missingIdentifier;  // notInstalled: the stored identifier
    InstalledVoice voice;           // voice: the voice
    // What the row stores as readback_voice: "" for the voice of the language.
    std::string identifier() const;
    friend bool operator==(const VoiceRow&, const VoiceRow&) = default;
};

struct VoiceList {
    std::vector<VoiceRow> rows;
    bool languageFilterReleased = false;  // no voice speaks the language: every voice is listed
    // The row storing `identifier`; the voice of the language when none does.
    size_t index(const std::string& identifier) const;
    friend bool operator==(const VoiceList&, const VoiceList&) = default;
};

// The picker's rows: the language's voice first, then a chosen voice that is not installed, then
// the voices of the language (every voice with `showAllLanguages`, or when none speaks it), those
// of the language first, then by language, name and identifier.
VoiceList voiceList(const std::vector<InstalledVoice>& installed, const std::string& language,
                    const std::string& selected, bool showAllLanguages);
// The name of the voice that reads a language setting back, or none.
std::optional<std::string> languageVoiceName(const std::string& language, const std::vector<InstalledVoice>& installed);

}  // namespace Readback
}  // namespace varnoli
