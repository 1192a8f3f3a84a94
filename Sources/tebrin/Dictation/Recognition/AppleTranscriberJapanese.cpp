// The platform recogniser's Japanese habits, mended after its general clean-up.
#include "tebrin/Dictation/Recognition/AppleTranscriber.h"

#include "tebrin/Dictation/Recognition/TranscriberOutput.h"
#include "tebrin/Dictation/Rules/AmountRegroup.h"
#include "tebrin/Dictation/Rules/EnoughNotTenMinutes.h"
#include "tebrin/Dictation/Rules/MixedNumerals.h"
#include "tebrin/Dictation/Rules/PauseFullStop.h"
#include "tebrin/Dictation/Rules/RunOnSentence.h"
#include "tebrin/Dictation/Rules/VagueAmount.h"
#include "tebrin/Foundations/Logger.h"

#include <chrono>
#include <cstdio>

namespace varnoli::AppleTranscriber {
namespace {


}  // namespace

// Checks the amounts in the first reading and has the same recording read a second time only when
// some are broken. When the second reading cannot be had, the caller still gets the first text, so
// a missing model or a failed reading costs nothing but the repair. Cancellation is the one case
// returned as a failure.
AppleOutcome<std::string> regroupAmounts(SpeechRecognizer& platform, const std::string& text,
                                         const std::filesystem::path& wav, const SpeechLocale& locale,
                                         std::stop_token stop) {
    const int broken = AmountRegroup::brokenCount(text);
    // An intact text leaves here, before the platform is asked for its locales and before the cost
    // of a second reading.
    if (broken == 0) return text;
    const std::string kept = "amount regroup: " + std::to_string(broken) + " broken, kept the first reading: ";
    bool installed = false;
    // The identifiers must match exactly; a locale spelled ja_JP would not count as ja-JP.
    for (const SpeechLocale& each : platform.installedLocales(SpeechModuleKind::dictation))
        installed = installed || each.identifier == locale.identifier;
    if (!installed) {
        logInfo(kept + "the second recognizer's model for " + locale.identifier + " is not installed");
        return text;
    }
    const auto started = std::chrono::steady_clock::now();
    auto reading = readWithDictationTranscriber(platform, wav, locale, stop);
    if (auto* failure = std::get_if<AppleFailure>(&reading)) {
        // A stop can surface as some other failure, so the token is asked as well. Without that, a
        // cancelled run would go on with the first text.
        if (isCancellation(*failure) || stop.stop_requested()) return AppleFailure{RecognitionCancelled{}};
        appLog().log(LogLevel::warn, kept + "the second reading failed: " + describe(*failure));
        return text;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The first reading already had its spacing tightened in mendJapanese; the second gets the
    // same treatment before the two meet in repair.
    const std::string second = AmountRegroup::tightenJapaneseSpacing(Transcriber::clean(std::get<std::string>(reading)));
    auto repaired = AmountRegroup::repair(text, second);
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
    logInfo("amount regroup: second reading " + std::string(elapsed) + "s, " + repaired.outcome.logDescription());
    return repaired.text;
}

// Passes the text through the rules one after another, each working on what the one before
// returned, so changing the order changes what the later rules see. Only the amount step needs the
// recording and the platform.
AppleOutcome<std::string> mendJapanese(SpeechRecognizer& platform, const std::string& input,
                                       const std::filesystem::path& wav, const SpeechLocale& locale,
                                       std::stop_token stop) {
    std::string text = AmountRegroup::tightenJapaneseSpacing(input);
    auto runOn = RunOnSentence::mend(text);
    if (runOn.count > 0) logInfo("run-on sentences: " + std::to_string(runOn.count) + " full stop(s) put in");
    auto pauses = PauseFullStop::mend(runOn.text);
    // Either count alone is enough for the message: 0 dropped and 2 commas is logged with both
    // numbers.
    if (pauses.dropped + pauses.commas > 0)
        logInfo("pause full stops: " + std::to_string(pauses.dropped) + " dropped before a closing particle, " +
                std::to_string(pauses.commas) + " turned into a comma");
    auto regrouped = regroupAmounts(platform, pauses.text, wav, locale, stop);
    // Only a cancelled second reading arrives here as a failure. The mending done so far is
    // dropped with it.
    if (auto* failure = std::get_if<AppleFailure>(&regrouped)) return *failure;
    auto mixed = MixedNumerals::mend(std::get<std::string>(regrouped));
    if (mixed.count > 0) logInfo("mixed numerals: " + std::to_string(mixed.count) + " number(s) written in digits");
    auto vague = VagueAmount::mend(mixed.text);
    if (vague.restored + vague.inKanji > 0)
        logInfo("vague numbers: " + std::to_string(vague.restored) + " tail(s) of zeros written as 万 or 千, " +
                std::to_string(vague.inKanji) + " written in kanji");
    auto enough = EnoughNotTenMinutes::mend(vague.text);
    if (enough.count > 0) logInfo("enough spelling: " + std::to_string(enough.count) + " 「10分」 written as 「十分」");
    return enough.text;
}

}  // namespace varnoli::AppleTranscriber
