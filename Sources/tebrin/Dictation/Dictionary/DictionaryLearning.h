#pragma once
#include "tebrin/Dictation/Dictionary/CorrectionPairs.h"
#include "tebrin/Dictation/Dictionary/CorrectionWatch.h"
#include "tebrin/Dictation/Dictionary/DictionaryLearningFacade.h"
#include "tebrin/Dictation/Dictionary/VoiceEditDictionary.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace varnoli {

class Readings;

// Learning words from the user's corrections: arms the correction watch after a dictation, judges
// each one-word correction it reports, counts the pairs worth learning and offers them on the
// dictation HUD with the add-word key. Main thread only.
class DictionaryLearning final : public DictionaryLearningFacade {
public:
    struct Environment {
        CorrectionWatch::Environment watch;
        Readings& readings;
        std::filesystem::path pairsFile;  // correction-pairs.json
        // The add-word key as the dictation settings hold it now.
        std::function<std::string()> addWordKey;
        // The success pill's width for a text, in points.
        std::function<double(const std::string&)> successPillWidth;
        std::function<void(const std::string& message, double seconds)> showSuccess;
        // Whether the Quick Register panel is open (never when unset).
        std::function<bool()> quickRegisterOpen;
        // Drops the pair a voice edit offered: an offer of the watch takes its place (none when unset).
        std::function<void()> clearVoiceEditOffer;
    };

    // Why a correction is not offered, in the order they are tested.
    enum class NoOffer { notADictionaryPair, noReading, differentReading, kanaOnly, notFromRecognizer, alreadyInDictionary, declined };
    static const char* logWord(NoOffer reason);
    using Verdict = std::variant<VoiceEditDictionary::Pair, NoOffer>;

    explicit DictionaryLearning(Environment environment);
    ~DictionaryLearning() override;

    bool quickRegisterOpen() override { return environment_.quickRegisterOpen && environment_.quickRegisterOpen(); }
    std::optional<std::string> correctionSkipReason(const std::optional<std::string>& bundleID, const Config& config) override;
    void watchForCorrections(const DictationCorrection::LastDictation& record) override;
    void recordingStarted() override;
    void shutdown() override;

    // The watch's report: judged, and offered when worth learning.
    void considerCorrection(const CorrectionWatch::Detected& detected);
    // What the user did with a pair in Quick Register.
    void noteCorrectionAnswer(const VoiceEditDictionary::Pair& pair, bool registered, bool offered);
    Verdict judge(const CorrectionWatch::Detected& detected) const;

    CorrectionWatch& watch() { return *watch_; }
    CorrectionPairStore& pairStore() { return pairs_; }
    const std::optional<VoiceEditDictionary::Offer>& correctionWatchOffer() const { return offer_; }
    // Takes the pending offer (the add-word flow).
    std::optional<VoiceEditDictionary::Offer> takeOffer() { return std::exchange(offer_, std::nullopt); }

private:
    Environment environment_;
    std::shared_ptr<CorrectionWatch> watch_;
    CorrectionPairStore pairs_;
    std::optional<VoiceEditDictionary::Offer> offer_;
    std::set<std::string> declinedCorrections_;
};

}  // namespace varnoli
