#include "tebrin/Dictation/Readback/ReadbackVoices.h"

#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Settings/Readback.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace varnoli::Readback {
namespace {

struct VoiceCache {
    std::mutex lock;
    std::optional<std::vector<InstalledVoice>> voices;
    bool loading = false;
    std::shared_ptr<SpeechSynthesizer> synthesizer;
};

VoiceCache& voiceCache() {
    static VoiceCache cache;
    return cache;
}

// Trimmed, "_" as "-", lower case.
std::string normalizedTag(const std::string& tag) {
    std::string text = lowercasedASCII(trimmed(tag));
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

std::string primaryCode(const std::string& normalized) {
    const size_t start = normalized.find_first_not_of('-');
    if (start == std::string::npos) return "";
    return normalized.substr(start, normalized.find('-', start) - start);
}

// espeak-ng's voices are all of one quality.
std::vector<InstalledVoice> installedVoices() {
    std::vector<InstalledVoice> voices;
    for (const SynthesizerVoice& voice : synthesizer().voices())
        voices.push_back({voice.identifier, voice.language, voice.name, VoiceQuality::standard});
    return voices;
}

// Keeps the list; whether it differs from the one kept before.
bool storeVoiceList(const std::vector<InstalledVoice>& voices) {
    VoiceCache& cache = voiceCache();
    std::lock_guard lock(cache.lock);
    const bool changed = !cache.voices || *cache.voices != voices;
    cache.voices = voices;
    cache.loading = false;
    return changed;
}

SerialQueue& loadQueue() {
    static SerialQueue queue("jp.varnoli.readback.voices");
    return queue;
}

}  // namespace

SpeechSynthesizer& synthesizer() {
    VoiceCache& cache = voiceCache();
    std::lock_guard lock(cache.lock);
    if (!cache.synthesizer) cache.synthesizer = makeEspeakSpeechSynthesizer();
    return *cache.synthesizer;
}

void useSynthesizer(std::shared_ptr<SpeechSynthesizer> synthesizer) {
    VoiceCache& cache = voiceCache();
    std::lock_guard lock(cache.lock);
    cache.synthesizer = std::move(synthesizer);
    cache.voices.reset();
}

std::optional<std::vector<InstalledVoice>> cachedVoices() {
    VoiceCache& cache = voiceCache();
    std::lock_guard lock(cache.lock);
    return cache.voices;
}

bool loadVoicesInBackground(bool force, MainQueue& main, std::function<void()> onLoaded) {
    {
        VoiceCache& cache = voiceCache();
        std::lock_guard lock(cache.lock);
        if (cache.loading || (!force && cache.voices)) return false;
        cache.loading = true;
    }
    loadQueue().async([&main, onLoaded = std::move(onLoaded)] {
        if (storeVoiceList(installedVoices()) && onLoaded) main.post(onLoaded);
    });
    return true;
}

std::vector<InstalledVoice> installedVoiceList() {
    std::vector<InstalledVoice> voices = installedVoices();
    storeVoiceList(voices);
    return voices;
}

std::vector<InstalledVoice> voicesMatching(const std::string& language, const std::vector<InstalledVoice>& installed) {
    const std::string code = primaryCode(normalizedTag(languageTag(language)));
    std::vector<InstalledVoice> matching;
    for (const InstalledVoice& voice : installed)
        if (primaryCode(normalizedTag(voice.language)) == code) matching.push_back(voice);
    return matching;
}

std::optional<std::string> languageVoiceIdentifier(const std::string& language, const std::vector<InstalledVoice>& installed) {
    const std::string want = normalizedTag(language);
    if (want.empty()) return std::nullopt;
    for (const InstalledVoice& voice : installed)
        if (normalizedTag(voice.language) == want) return voice.identifier;
    for (const InstalledVoice& voice : installed)
        if (primaryCode(normalizedTag(voice.language)) == primaryCode(want)) return voice.identifier;
    return std::nullopt;
}

std::optional<std::string> resolveVoiceIdentifier(const std::string& setting, const std::string& language,
                                                  const std::vector<InstalledVoice>& installed) {
    const std::string chosen = trimmed(setting);
    if (!chosen.empty()) {
        const std::vector<InstalledVoice> speaking = voicesMatching(language, installed);
        if (std::any_of(speaking.begin(), speaking.end(), [&](const InstalledVoice& v) { return v.identifier == chosen; }))
            return chosen;
    }
    return languageVoiceIdentifier(language, installed);
}

}  // namespace varnoli::Readback
