/*
 * Judges the corrections that the watch reports and offers the ones worth learning.
 * watchForCorrections arms the watch, whose onChange leads to considerCorrection; that takes the
 * verdict of judge, notes the pair in pairs_ and, if an add-word key is set, stores offer_ and
 * shows the pill. The offer waits there until takeOffer or a newer offer. noteCorrectionAnswer
 * feeds the user's answer back: a registered pair leaves pairs_, and a declined one stays in
 * declinedCorrections_ while this object lives, which keeps judge from offering it again.
 */
#include "tebrin/Dictation/Dictionary/DictionaryLearning.h"

#include "Platform/Clock.h"
#include "tebrin/Dictation/Common/HotkeyCommand.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Dictionary/VoiceEditWords.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Input/HotkeyManager.h"

namespace varnoli {
namespace {

void watchLog(const std::string& text) { appLog().log(LogLevel::info, "correction watch: " + text); }

// The message pill's insets and the success mark around its text; the pill is at most 420 wide.
constexpr double pillChrome = 20 + 24 + 8, pillMaxWidth = 420, offerSeconds = 6;

}  // namespace

const char* DictionaryLearning::logWord(NoOffer reason) {
    switch (reason) {
    case NoOffer::notADictionaryPair: return "not a dictionary pair";
    case NoOffer::noReading: return "no reading";
    case NoOffer::differentReading: return "different reading";
    case NoOffer::kanaOnly: return "kana only";
    case NoOffer::notFromRecognizer: return "not from the recognizer";
    case NoOffer::alreadyInDictionary: return "already in the dictionary";
    case NoOffer::declined: return "declined";
    }
    return "declined";
}

DictionaryLearning::DictionaryLearning(Environment environment)
    : environment_(std::move(environment)),
      watch_(std::make_shared<CorrectionWatch>(environment_.watch)),
      pairs_(environment_.pairsFile) {
    // The handler holds a bare `this` inside a watch that is shared, so shutdown has to clear it
    // before this object goes.
    watch_->onChange = [this](const CorrectionWatch::Detected& detected) { considerCorrection(detected); };
}

DictionaryLearning::~DictionaryLearning() { shutdown(); }

void DictionaryLearning::shutdown() {
    // Cleared first, so nothing the watch reports while shutting down reaches this object. The
    // destructor calls shutdown again, so each step must bear a second run.
    watch_->onChange = nullptr;
    watch_->shutdown();
    pairs_.flush();
}

std::optional<std::string> DictionaryLearning::correctionSkipReason(const std::optional<std::string>& bundleID,
                                                                    const Config& config) {
    return CorrectionWatch::skipReason(bundleID, config);
}

void DictionaryLearning::watchForCorrections(const DictationCorrection::LastDictation& record) {
    // The delivery has checked that the record's application is the one in front.
    std::optional<FrontApplication> front = environment_.watch.frontmost.current();
    watch_->arm({record.final, record.replaced, record.language, record.pid, front ? front->identifier : std::nullopt});
}

void DictionaryLearning::recordingStarted() {
    // Without this test, each recording would log a stop even with no watch running.
    if (!watch_->isActive()) return;
    watch_->finish();
    watchLog("stopped (recording)");
}

DictionaryLearning::Verdict DictionaryLearning::judge(const CorrectionWatch::Detected& detected) const {
    // Loaded for each report, so a word added since the last one is taken into account.
    const DictionaryDocument dictionary = DictionaryStore::load(detected.request.language);
    std::optional<VoiceEditDictionary::Pair> pair =
        VoiceEditDictionary::pair(std::nullopt, detected.change.old, detected.change.replacement);
    if (!pair) return NoOffer::notADictionaryPair;
    std::optional<bool> alike = CorrectionDiff::readsAlike(pair->misheard, pair->correct, environment_.readings);
    // Three outcomes: no value means the readings could not be compared, which is logged apart
    // from readings that differ.
    if (!alike) return NoOffer::noReading;
    if (!*alike) return NoOffer::differentReading;
    if (!pair->correct.empty() && CorrectionDiff::isAllHiragana(pair->correct)) return NoOffer::kanaOnly;
    if (!DictationCorrection::isFromRecognizer(pair->misheard, detected.request.replaced)) return NoOffer::notFromRecognizer;
    if (std::holds_alternative<VoiceEditDictionary::Existing>(VoiceEditDictionary::plan(*pair, true, dictionary.entries)))
        return NoOffer::alreadyInDictionary;
    // Uses the same key that noteCorrectionAnswer stores, so the two must stay in step.
    if (declinedCorrections_.contains(VoiceEditDictionary::key(*pair))) return NoOffer::declined;
    return *pair;
}

void DictionaryLearning::considerCorrection(const CorrectionWatch::Detected& detected) {
    const Verdict verdict = judge(detected);
    if (const NoOffer* reason = std::get_if<NoOffer>(&verdict)) return watchLog("no offer (" + std::string(logWord(*reason)) + ")");
    const VoiceEditDictionary::Pair& pair = std::get<VoiceEditDictionary::Pair>(verdict);
    const double now = environment_.watch.clock.now();
    // Noted before the shortcut is looked at, so pairs gather even while no add-word key is set.
    pairs_.note(pair, detected.request.language, now);
    const std::string trigger = commandTriggerFilter(environment_.addWordKey());
    if (trigger == "none") {
        if (watch_->isActive()) {
            watch_->finish();
            watchLog("stopped (no add-word shortcut)");
        }
        return;
    }
    const std::string shortText = VoiceEdit::summary(pair.misheard, pair.correct);
    const std::optional<std::string> hint = VoiceEditDictionary::summary(shortText, HotkeyManager::displayString(trigger));
    watch_->finish();
    // Logs only the lengths and the application, which keeps the user's words out of the log.
    watchLog("offered (" + std::to_string(InsertionText::characterCount(pair.misheard)) + " -> " +
             std::to_string(InsertionText::characterCount(pair.correct)) + " characters, " +
             detected.request.bundleID.value_or("unknown app") + ")");
    // The newest offer is the one the add-word key takes, here and on a second press alike.
    if (environment_.clearVoiceEditOffer) environment_.clearVoiceEditOffer();
    offer_ = VoiceEditDictionary::Offer{pair, detected.request.language, now};
    // The chrome is 20 + 24 + 8 = 52, so a hint up to 368 points wide fits into 420. A wider one,
    // or none, gives way to the short text without the key.
    const bool fits = hint && environment_.successPillWidth(*hint) + pillChrome <= pillMaxWidth;
    environment_.showSuccess(fits ? *hint : shortText, offerSeconds);
}

void DictionaryLearning::noteCorrectionAnswer(const VoiceEditDictionary::Pair& pair, bool registered, bool offered) {
    if (registered) pairs_.remove(pair, std::nullopt);
    else declinedCorrections_.insert(VoiceEditDictionary::key(pair));
    if (offered) watchLog(registered ? "registered" : "declined");
}

}  // namespace varnoli
