#pragma once
#include "tebrin/Dictation/Dictionary/VoiceEditDictionary.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Quick Register's model: the recent dictations, the words the user picks in them, what was fixed
// or copied since, and how a pair enters the dictionary. Pure functions and values; lengths in
// characters are user-perceived characters, ranges and locations UTF-16 units.
namespace varnoli::QuickRegister {

// The most characters a registered word may have.
constexpr size_t wordLimit = 20;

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
    const Record* record(std::string_view text) const;
};

// One dictation offered in the panel.
struct Item {
    std::string text;  // trimmed
    double date = 0;
    std::optional<std::string> replaced, language;  // from a record of the same text
    bool operator==(const Item&) const = default;
};

// The dictations of the history (text, seconds since 1970; newest first) and the kept records,
// newest first, at most 50.
std::vector<Item> items(const std::vector<std::pair<std::string, double>>& history, const Records& records);

struct Range {
    int64_t location = 0, length = 0;
    int64_t end() const { return location + length; }
    bool operator==(const Range&) const = default;
};

// A piece of a dictation: a word, or the run between words.
struct Segment {
    std::string text;
    Range range;
    bool isWord = false;
    bool operator==(const Segment&) const = default;
};

// Segments `first` to `last` (both words, first <= last).
struct Span {
    size_t first = 0, last = 0;
    bool operator==(const Span&) const = default;
    auto operator<=>(const Span&) const = default;
};

// The text cut into word and non-word segments that cover it in order.
std::vector<Segment> segments(std::string_view text);
// The first span whose joined text is the trimmed word.
std::optional<Span> span(std::string_view word, const std::vector<Segment>& segments);
// The joined text of the span; empty when it lies outside.
std::string text(const Span& span, const std::vector<Segment>& segments);
// The word segments the range touches, with what lies between them.
std::optional<Span> covered(Range range, const std::vector<Segment>& segments);
// The nearest word segment from `index` (exclusive) in the step's direction (-1 or +1).
std::optional<size_t> neighbour(int64_t index, int step, const std::vector<Segment>& segments);
// The span grown by the next word in the step's direction, while it stays a word; else unchanged.
Span extend(const Span& span, int step, const std::vector<Segment>& segments);

// What was read from the focused text field.
struct Field {
    std::optional<std::string> selected, value;
    std::optional<Range> range;  // the selection in `value`
    // The selected text (not blank), else the value's text at a usable range.
    std::optional<std::string> selection() const;
    bool operator==(const Field&) const = default;
};

// Where the field's selection lies in one of the item texts.
struct Picked {
    enum class Method { position, text };
    size_t item = 0;
    Span span;
    Method method = Method::position;
    bool operator==(const Picked&) const = default;
};
const char* methodName(Picked::Method method);  // "position", "text"
std::optional<Picked> picked(const std::optional<Field>& field, const std::vector<std::string>& texts);

// The stretches of the field's value that may hold the dictated text, edited.
std::vector<Range> candidateSpans(std::string_view final, std::string_view value);
// The one word the user fixed by hand in the field over the dictated text (nearest the caret when
// the value holds several).
std::optional<VoiceEditDictionary::Pair> fieldFix(std::string_view final, std::string_view value,
                                                  std::optional<int64_t> caret);

// Whether the user changed the general clipboard since a moment the program accounts for.
struct ClipboardSince {
    std::optional<int64_t> accounted;
    bool changedByUser = false;
    // Starts afresh at the pasteboard's current change count.
    static ClipboardSince from(int64_t changeCount) { return {changeCount, false}; }
    // One of the program's own writes: a dictation or a restore right after the accounted count
    // moves it on; anything else (a copy, a skipped count) means the user changed it.
    void followOwnWrite(int64_t changeCount, bool programsOwnKind);
    // None without an accounted count.
    std::optional<bool> changed(int64_t currentChangeCount) const;
    bool operator==(const ClipboardSince&) const = default;
};

// The clipboard text as a word to offer: only when the user changed the clipboard, one clean line
// of at most 20 characters without sentence punctuation. A text that looks like a credential is
// never offered.
std::optional<std::string> copiedWord(const std::optional<std::string>& copied, std::optional<bool> changedByUser);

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

// The caution of registering `misheard`: made by a voice edit, else not in what the recogniser
// wrote (when its text is known), else the word's own caution.
std::optional<VoiceEditDictionary::Caution> caution(std::string_view misheard,
                                                    const VoiceEditDictionary::Produced& produced, double now,
                                                    const std::optional<std::string>& replaced);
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

// A panel closed without registering.
struct Parked {
    std::string itemText;
    std::optional<Span> span;
    std::string spelling;
    bool ruleOptIn = false;
    double parkedAt = 0;  // seconds since 1970
    bool operator==(const Parked&) const = default;
};

// What a brought-back panel restores.
struct Resume {
    std::optional<Span> span;
    std::string spelling;
    bool ruleOptIn = false;
    std::optional<std::string> copied;  // the word copied since parking
    bool operator==(const Resume&) const = default;
};

// The one parked panel of the process, kept for 600 seconds.
struct ParkedSlot {
    static constexpr double keptSeconds = 600;
    std::optional<Parked> parked;
    void empty() { parked.reset(); }
    // The parked panel and what to restore, when the selection is blank and it was parked 0 to 600
    // seconds ago; an expired one leaves the slot.
    std::optional<std::pair<Parked, Resume>> take(double now, const std::optional<std::string>& selection,
                                                  const std::optional<std::string>& copied);
};

// How a quick-register request opens.
struct OpenWindow {
    std::optional<VoiceEditDictionary::Pair> fieldFix;
    std::optional<Picked> picked;
    std::optional<std::string> offered;
    bool operator==(const OpenWindow&) const = default;
};
struct OpenPane {
    bool operator==(const OpenPane&) const = default;
};
struct OpenResume {
    bool operator==(const OpenResume&) const = default;
};
using Start = std::variant<OpenWindow, OpenPane, OpenResume>;

}  // namespace varnoli::QuickRegister
