/*
 * Runs one reading at a time across three places: the main thread holds the state, a serial queue
 * resolves the voice and starts the synthesiser, and the synthesiser's events are posted back to
 * the main thread. Each reading gets its own id, and the timer, the queued task and the events
 * compare theirs with the state before acting, so leftovers of an older reading change nothing.
 * Starting a reading first stops the previous one.
 */
#include "tebrin/Dictation/Readback/ReadbackSpeaker.h"

#include "Platform/MainQueue.h"
#include "Platform/SpeechSynthesizer.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Readback/ReadbackVoices.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/Readback.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <atomic>

namespace varnoli {

// What the main thread knows of the reading in progress.
struct ReadbackSpeaker::State {
    // Counts up before use, so the first id is 1 and 0 stays free to mean none.
    uint64_t readings = 0;
    uint64_t current = 0;  // 0: nothing is being read
    bool hasStarted = false;
    std::atomic<uint64_t> wanted = 0;  // the reading the queue is to start: `current`, seen from the queue
};

namespace {

// The voice that reads the output language, with the warnings about a chosen voice that cannot.
std::string resolveReadbackVoice(const Config& config) {
    const std::vector<Readback::InstalledVoice> installed = Readback::installedVoiceList();
    const std::string language = Config::resolvedOutputLanguage(config);
    const std::string chosen = trimmed(config.readbackVoice);
    if (!chosen.empty()) {
        const bool isInstalled = std::any_of(installed.begin(), installed.end(),
                                             [&](const Readback::InstalledVoice& v) { return v.identifier == chosen; });
        // The matching voices serve only to choose the right warning. resolveVoiceIdentifier makes
        // the same test again and falls back by itself.
        const std::vector<Readback::InstalledVoice> speaking = Readback::voicesMatching(language, installed);
        const bool speaks = std::any_of(speaking.begin(), speaking.end(),
                                        [&](const Readback::InstalledVoice& v) { return v.identifier == chosen; });
        if (isInstalled && !speaks)
            appLog().log(LogLevel::warn, "readback_voice is set to " + chosen + ", which does not speak " +
                                             "the output language " + language + " — reading in the " + language +
                                             " voice instead; the setting is left as it is.");
        else if (!isInstalled)
            appLog().log(LogLevel::warn, "readback_voice is set to " + chosen + ", which is not installed on this system " +
                                             "— reading in the " + language + " voice instead. Install its espeak-ng " +
                                             "voice and it will be used again; the setting is left as it is.");
    }
    auto identifier = Readback::resolveVoiceIdentifier(config.readbackVoice, Readback::languageTag(language), installed);
    if (!identifier)
        appLog().log(LogLevel::warn, "no speech voice installed for language " + language + " " +
                                         "— letting the speech synthesiser pick its default voice");
    return identifier.value_or("");
}

}  // namespace

ReadbackSpeaker::ReadbackSpeaker(MainQueue& main) : main_(main), state_(std::make_shared<State>()) {}

// The synthesiser belongs to the process and outlives this object, so a reading has to be ended
// here. Main-thread callbacks that come later find the state gone and return.
ReadbackSpeaker::~ReadbackSpeaker() { Readback::synthesizer().stop(); }

ReadbackSpeaker::Cut ReadbackSpeaker::cut(const std::string& text, int64_t limit) {
    UErrorCode status = U_ZERO_ERROR;
    // Over UTF-8 the break positions are byte offsets, which is what lets them be passed to substr
    // below.
    UText* utext = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        utext_close(utext);
        // Without a break iterator the text is kept whole and its length is counted in bytes.
        return {text, text.size(), false};
    }
    characters->setText(utext, status);
    Cut result{text, 0, false};
    // The loop goes on past the limit because the full length is reported too. For "héllo" with
    // limit 3, the third character ends at byte 4, so the text becomes "hél", the length reaches 5
    // and truncated is true.
    for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; end = characters->next()) {
        ++result.length;
        if (limit > 0 && result.length == size_t(limit)) result.text = text.substr(0, size_t(end));
    }
    utext_close(utext);
    result.truncated = limit > 0 && result.length > size_t(limit);
    if (!result.truncated) result.text = text;
    return result;
}

std::string ReadbackSpeaker::sampleSentence(const std::string& voiceLanguage) {
    std::string tag = lowercasedASCII(trimmed(voiceLanguage));
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag.starts_with("ja") ? "入力した文章を、この声と速さで読み上げます。"
                                 : "Varnoli reads the text back in this voice, at this speed.";
}

void ReadbackSpeaker::preview(const Config& config, std::function<void()> onStall) {
    std::weak_ptr<State> weak = state_;
    // The voices are listed on the queue because that must not happen on the main thread; the
    // reading is then posted back because speak belongs there.
    queue_.async([this, weak, config, onStall = std::move(onStall)] {
        if (!weak.lock()) return;
        const std::string voice = resolveReadbackVoice(config);
        // Stays empty when no listed voice has the resolved identifier, and the sample is then the
        // English one.
        std::string language;
        for (const Readback::InstalledVoice& installed : Readback::installedVoiceList())
            if (installed.identifier == voice) language = installed.language;
        main_.post([this, weak, config, voice, sample = sampleSentence(language), onStall] {
            // The resolved voice is handed on so that the sentence and the voice agree and speak
            // does not resolve it again.
            if (weak.lock()) speak(sample, config, onStall, voice);
        });
    });
}

ReadbackSpeaker::Spoken ReadbackSpeaker::speak(const std::string& text, const Config& config, std::function<void()> onStall,
                                               VoiceChoice voice) {
    // Comes before the text is checked, so even a blank text ends the reading in progress.
    stop();
    const Cut piece = cut(text, config.readbackMaxChars);
    if (trimmed(piece.text).empty()) return {};
    if (piece.truncated)
        appLog().log(LogLevel::info, "read-back truncated at readback_max_chars=" + std::to_string(config.readbackMaxChars) +
                                         " (" + std::to_string(piece.length) + " chars)");
    if (appLog().debugEnabled())
        appLog().log(LogLevel::debug, "read-back speaking " + std::to_string(cut(piece.text, 0).length) +
                                          " chars at rate " + std::to_string(config.readbackRate));
    const double rate = Config::normalizeReadbackRate(config.readbackRate);
    // The id is captured by the callbacks below; once stop or a newer reading changes `current`,
    // they no longer match.
    const uint64_t id = ++state_->readings;
    state_->current = id;
    state_->hasStarted = false;

    std::weak_ptr<State> weak = state_;
    main_.postAfter(std::chrono::milliseconds(int64_t(stallSeconds * 1000)), [weak, id, onStall = std::move(onStall)] {
        auto state = weak.lock();
        // Silent when the reading was stopped, replaced or has begun. Otherwise only the notice is
        // given: the reading stays current and may still start.
        if (!state || state->current != id || state->hasStarted) return;
        appLog().log(LogLevel::warn, "read-back has not started speaking after 3.0s — the speech synthesiser has not "
                                     "started yet; the reading goes on and is heard once it starts.");
        if (onStall) onStall();
    });
    // Each event of the synthesiser is taken on the main thread, for this reading only.
    auto onMain = [this, weak, id](bool started) {
        main_.post([this, weak, id, started] {
            // With another reading current, a late start is ignored without stopping the
            // synthesiser, since that could silence the newer one.
            auto state = weak.lock();
            // A reading stopped just as the queue handed it over is stopped again once heard.
            if (state && started && state->current == 0) Readback::synthesizer().stop();
            if (!state || state->current != id) return;
            if (started) state->hasStarted = true;
            else state->current = 0, state->hasStarted = false;
            if (onChanged) onChanged();
        });
    };
    // Must be set before the task is queued, or the task could find the old value and skip its own
    // reading.
    state_->wanted = id;
    queue_.async([config, rate, text = piece.text, onMain, weak, id, voice = std::move(voice)] {
        auto state = weak.lock();
        // Drops readings replaced while they waited: if 4 and 5 are both queued, `wanted` is 5 and
        // 4 returns without a sound.
        if (!state || state->wanted != id) return;
        SpeechSynthesizer::Reading reading{text, voice ? *voice : resolveReadbackVoice(config), rate,
                                           [onMain] { onMain(true); },
                                           [onMain] { onMain(false); }};
        if (Readback::synthesizer().speak(std::move(reading))) return;
        appLog().log(LogLevel::warn, "read-back: the speech synthesiser or the sound server is not available");
        onMain(false);  // nothing is being read: the reading ends here, not never
    });
    // `spoke` means queued, not heard. A synthesiser that turns out to be unavailable is reported
    // later, as the end of the reading.
    return {true, piece.truncated};
}

void ReadbackSpeaker::stop() {
    // Cleared before the synthesiser is stopped, so a task still waiting in the queue does not
    // start afterwards.
    state_->wanted = 0;
    state_->current = 0;
    state_->hasStarted = false;
    // At once, not after the queue: a reading in progress holds the queue until it ends.
    Readback::synthesizer().stop();
}

bool ReadbackSpeaker::speaking() const { return state_->current != 0; }

}  // namespace varnoli
