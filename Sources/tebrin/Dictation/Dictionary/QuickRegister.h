#pragma once
#include "tebrin/Dictation/Formatting/VoiceEditDictionary.h"

#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varnoli::QuickRegister {

// A recent dictation that the add-word panel can offer as the word to register.
struct Record {
    std::string final;     // the transcript, untrimmed
    std::string replaced;  // the recognised text before formatting
    std::string language;  // the primary subtag of the spoken language
    double date = 0;       // seconds since 1970
    bool operator==(const Record&) const = default;
};

// The newest dictations, newest first, one per trimmed text.
struct Records {
    static constexpr size_t limit = 10;
    std::deque<Record> items;
    // Ignores a record whose trimmed text is empty; a record with the same trimmed text moves up.
    void note(Record record);
};

// The panel that was closed without registering, kept until the next dictation.
struct ParkedSlot {
    std::optional<Record> record;
    void empty() { record.reset(); }
};

// Why a pair cannot be registered.
enum class Refusal { incomplete, same, notAWord };

// Why only a hint row is written, not a rule misheard -> correct.
struct NotTheRecognizers {  // voice edit made the word, or the recogniser never wrote it
    VoiceEditDictionary::Caution caution;
    bool operator==(const NotTheRecognizers&) const = default;
};
struct MisheardTaken {  // a row already turns the misheard word into `other`
    std::string other;
    bool operator==(const MisheardTaken&) const = default;
};
struct CautionHint {  // short hiragana or Latin letters, and no opt-in to a rule
    VoiceEditDictionary::Caution caution;
    bool operator==(const CautionHint&) const = default;
};
using HintOnly = std::variant<NotTheRecognizers, MisheardTaken, CautionHint>;

// Why a registration would leave the dictionary as it is.
enum class Unchanged { hintAlready, ruleAlready };

// How a pair enters its language's dictionary.
struct Registration {
    VoiceEditDictionary::Pair pair;  // trimmed, tabs as blanks
    bool replacing = false;          // a rule; else a hint row only
    VoiceEditDictionary::Plan plan;
    std::optional<HintOnly> hintOnly;  // present exactly when not replacing
    VoiceEditDictionary::Standing standing;
    std::optional<Unchanged> unchanged;  // present when the plan changes nothing
    std::optional<VoiceEditDictionary::Caution> optInCaution;  // the caution a rule opt-in answers
    bool operator==(const Registration&) const = default;
};

// Decides how the pair goes into the entries, given the caution the caller found and whether the
// user opted in to a rule for a cautioned word. Pure.
std::variant<Registration, Refusal> registration(const std::string& misheard, const std::string& correct,
                                                 const std::vector<DictionaryEntry>& entries,
                                                 std::optional<VoiceEditDictionary::Caution> caution, bool ruleOptIn);
// The current entries with an applied plan undone, touching only the row it wrote; none when that
// row changed since (or the plan wrote nothing).
std::optional<std::vector<DictionaryEntry>> revert(const VoiceEditDictionary::Plan& plan,
                                                   const std::vector<DictionaryEntry>& before,
                                                   std::vector<DictionaryEntry> current);

}  // namespace varnoli::QuickRegister
