/*
 * Keeps the process's synthesiser and its list of voices, and picks the voice that reads a
 * language. The synthesiser, the list and the loading flag share one lock, which is held only for
 * short steps and not while voices are listed. Languages are compared as normalised tags, either
 * whole or by their primary code. The picker's rows and the actual choice rest on the same
 * matching functions, so what is shown follows what is read.
 */
#include "tebrin/Dictation/Readback/ReadbackVoices.h"

#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/Locale.h"
#include "tebrin/Settings/Readback.h"

#include <algorithm>
#include <tuple>
#include <mutex>
#include <optional>

namespace varnoli::Readback {
namespace {

struct VoiceCache {
    std::mutex lock;
    // No value means never listed; an empty list means listed and nothing found.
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

// Leading dashes are skipped: "en-gb" and "-en-gb" both give "en". Without a later dash the count
// is huge and substr stops at the end of the text.
std::string primaryCode(const std::string& normalized) {
    const size_t start = normalized.find_first_not_of('-');
    if (start == std::string::npos) return "";
    return normalized.substr(start, normalized.find('-', start) - start);
}

// espeak-ng's voices are all of one quality.
std::vector<InstalledVoice> installedVoices() {
    std::vector<InstalledVoice> voices;
    // synthesizer() takes the cache lock, which is not recursive, so this must not be called with
    // that lock held.
    for (const SynthesizerVoice& voice : synthesizer().voices())
        voices.push_back({voice.identifier, voice.language, voice.name, VoiceQuality::standard});
    return voices;
}

// Keeps the list; whether it differs from the one kept before.
bool storeVoiceList(const std::vector<InstalledVoice>& voices) {
    VoiceCache& cache = voiceCache();
    std::lock_guard lock(cache.lock);
    // The first list counts as a change even when it is empty.
    const bool changed = !cache.voices || *cache.voices != voices;
    cache.voices = voices;
    cache.loading = false;
    return changed;
}

std::function<void()>& voicesLoadedSlot() {
    static std::function<void()> slot;
    return slot;
}

SerialQueue& loadQueue() {
    static SerialQueue queue("jp.varnoli.readback.voices");
    return queue;
}

}  // namespace

SpeechSynthesizer& synthesizer() {
    VoiceCache& cache = voiceCache();
    // Made under the lock, so two threads asking at once get the same one. The reference is good
    // only until useSynthesizer puts another in its place.
    std::lock_guard lock(cache.lock);
    if (!cache.synthesizer) cache.synthesizer = makeEspeakSpeechSynthesizer();
    return *cache.synthesizer;
}

void useSynthesizer(std::shared_ptr<SpeechSynthesizer> synthesizer) {
    VoiceCache& cache = voiceCache();
    std::lock_guard lock(cache.lock);
    cache.synthesizer = std::move(synthesizer);
    // The kept list came from the previous synthesiser, so the next load has to ask again.
    cache.voices.reset();
}

void setOnVoicesLoaded(std::function<void()> onLoaded) { voicesLoadedSlot() = std::move(onLoaded); }

std::optional<std::vector<InstalledVoice>> cachedVoices() {
    VoiceCache& cache = voiceCache();
    std::lock_guard lock(cache.lock);
    return cache.voices;
}

bool loadVoicesInBackground(bool force, MainQueue& main, std::function<void()> onLoaded) {
    {
        VoiceCache& cache = voiceCache();
        std::lock_guard lock(cache.lock);
        // Tested and set under one lock, so two callers cannot both start a load. `force` lists
        // again over a kept list but does not start a second load beside a running one.
        if (cache.loading || (!force && cache.voices)) return false;
        cache.loading = true;
    }
    loadQueue().async([&main, onLoaded = std::move(onLoaded)] {
        // With an unchanged list nothing is posted, so `onLoaded` does not run; a caller must not
        // wait for it on the strength of a true result alone.
        if (!storeVoiceList(installedVoices())) return;
        // One post, the loader's last touch of the queue: whoever waits for `onLoaded` may end the
        // queue as soon as it has run.
        main.post([onLoaded] {
            if (onLoaded) onLoaded();
            // Read when the post runs, not when the load starts, so a slot emptied meanwhile is
            // not called.
            if (voicesLoadedSlot()) voicesLoadedSlot()();
        });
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

namespace {

// The tags a language's voice is looked for under, best first: the tag itself; for a language
// without a region, the desktop's language when it is that one ("en-gb"), then the language where it
// is most spoken ("en-us"), so that plain "en" never falls to the first English voice by name.
std::vector<std::string> preferredTags(const std::string& want) {
    std::vector<std::string> tags{want};
    // A tag that names a region is looked for alone; other regions come in only through the
    // caller's fallback to the primary code.
    if (want.find('-') != std::string::npos) return tags;
    const std::vector<std::string> desktop = preferredLanguages();
    if (!desktop.empty() && primaryCode(normalizedTag(desktop.front())) == want) tags.push_back(normalizedTag(desktop.front()));
    const std::string region = lowercasedASCII(regionCode(Locale{want}));
    if (!region.empty()) tags.push_back(want + "-" + region);
    return tags;
}

}  // namespace

std::optional<std::string> languageVoiceIdentifier(const std::string& language, const std::vector<InstalledVoice>& installed) {
    const std::string want = normalizedTag(language);
    if (want.empty()) return std::nullopt;
    // Tags are the outer loop, so a better tag wins over an earlier voice. For "en" on an "en-gb"
    // desktop with the voices en-us and en-gb, "en" finds none and "en-gb" then takes the second
    // voice.
    for (const std::string& tag : preferredTags(want))
        for (const InstalledVoice& voice : installed)
            if (normalizedTag(voice.language) == tag) return voice.identifier;
    // No tag matched exactly, so any region will do: "en-au" takes an "en-gb" voice if that is the
    // first English one.
    for (const InstalledVoice& voice : installed)
        if (primaryCode(normalizedTag(voice.language)) == primaryCode(want)) return voice.identifier;
    return std::nullopt;
}

std::optional<std::string> resolveVoiceIdentifier(const std::string& setting, const std::string& language,
                                                  const std::vector<InstalledVoice>& installed) {
    const std::string chosen = trimmed(setting);
    if (!chosen.empty()) {
        // A chosen voice of another language is passed over without an error, and the language's
        // own voice reads instead.
        const std::vector<InstalledVoice> speaking = voicesMatching(language, installed);
        if (std::any_of(speaking.begin(), speaking.end(), [&](const InstalledVoice& v) { return v.identifier == chosen; }))
            return chosen;
    }
    return languageVoiceIdentifier(language, installed);
}

std::string VoiceRow::identifier() const {
    switch (kind) {
    case Kind::notInstalled: return missingIdentifier;
    case Kind::voice: return voice.identifier;
    case Kind::followLanguage: break;
    }
    return "";
}

size_t VoiceList::index(const std::string& identifier) const {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].identifier() == identifier) return i;
    // Reached when the stored voice has no row, for example an installed voice hidden by the
    // language filter. The fallback agrees with resolveVoiceIdentifier, which passes over such a
    // voice too.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == VoiceRow::Kind::followLanguage) return i;
    // Also the answer for an empty list, so check `rows` before using the index.
    return 0;
}

VoiceList voiceList(const std::vector<InstalledVoice>& installed, const std::string& language,
                    const std::string& selected, bool showAllLanguages) {
    const std::string chosen = trimmed(selected);
    VoiceList list;
    std::vector<InstalledVoice> pool = showAllLanguages ? installed : voicesMatching(language, installed);
    if (!showAllLanguages && pool.empty()) {
        pool = installed;
        // Set only when there are voices to show instead; with none installed nothing was
        // released.
        list.languageFilterReleased = !installed.empty();
    }
    // A default row is the followLanguage one, so the list has a row even without voices.
    list.rows.push_back({});
    const bool isInstalled = std::any_of(installed.begin(), installed.end(),
                                         [&](const InstalledVoice& voice) { return voice.identifier == chosen; });
    if (!chosen.empty() && !isInstalled) list.rows.push_back({VoiceRow::Kind::notInstalled, chosen, {}});
    const std::string code = primaryCode(normalizedTag(languageTag(language)));
    std::stable_sort(pool.begin(), pool.end(), [&code](const InstalledVoice& a, const InstalledVoice& b) {
        const bool aSpeaks = primaryCode(normalizedTag(a.language)) == code;
        const bool bSpeaks = primaryCode(normalizedTag(b.language)) == code;
        // Matters only when the pool mixes languages. For "ja", a Japanese voice comes before a
        // German one although "de" sorts first.
        if (aSpeaks != bSpeaks) return aSpeaks;
        return std::tie(a.language, a.name, a.identifier) < std::tie(b.language, b.name, b.identifier);
    });
    // `pool` is a copy, so moving out of it leaves `installed` whole.
    for (InstalledVoice& voice : pool) list.rows.push_back({VoiceRow::Kind::voice, "", std::move(voice)});
    return list;
}

std::optional<std::string> languageVoiceName(const std::string& language, const std::vector<InstalledVoice>& installed) {
    const std::optional<std::string> identifier = languageVoiceIdentifier(languageTag(language), installed);
    if (!identifier) return std::nullopt;
    // The identifier is turned back into its voice; one with an empty name gives none, not a blank
    // label.
    for (const InstalledVoice& voice : installed)
        if (voice.identifier == *identifier) return voice.name.empty() ? std::nullopt : std::optional(voice.name);
    return std::nullopt;
}

}  // namespace varnoli::Readback
