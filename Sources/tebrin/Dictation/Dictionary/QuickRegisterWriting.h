#pragma once
#include "tebrin/Dictation/Dictionary/QuickRegisterPanel.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

// What the Quick Register panel writes when the user registers a pair or takes it back, through
// the panel's hooks. Main thread.
namespace varnoli::QuickRegister {

// What the panel needs to write the registration it shows.
struct Request {
    std::string misheard, correct;  // the picked words and the spelling field
    std::optional<VoiceEditDictionary::Caution> caution;
    bool ruleOptIn = false;
    std::string language;  // canonical
    size_t itemIndex = 0;
    bool withRecognizerText = false;  // the item carries what the recogniser wrote
};

// What a registration did, for the undo button.
struct Undoable {
    VoiceEditDictionary::Plan plan;
    std::vector<DictionaryEntry> before;
    std::string language;
    VoiceEditDictionary::Pair pair;
    bool replacing = false;
    bool operator==(const Undoable&) const = default;
};

struct Registered {
    Undoable undoable;
    std::string doneText;       // "✓ " and the done row's sentence
    std::string finishMessage;  // flashed on the dictation display once the panel closes
};
// Nothing written: a refusal or a pair already there (the panel beeps), or a failed write (the
// panel notes it).
enum class NotRegistered { beep, saveFailed };

// beforeWrite, then the registration decided on the current document, written, afterWrite and
// one log line naming only the lengths of the words.
std::variant<Registered, NotRegistered> registerPair(const Request& request, const QuickRegisterHooks& hooks);
// The log line of a registration.
std::string registeredLine(const Registration& registration, size_t itemIndex, bool withRecognizerText);
// The done row and the finish message of a pair.
std::string doneText(const VoiceEditDictionary::Pair& pair, bool replacing);
std::string finishMessage(const VoiceEditDictionary::Pair& pair, bool replacing);

// Takes the registration back when its row is as it was written; the note to show:
// "dictation.quickRegister.undone" or "dictation.quickRegister.undoFailed" (the file untouched).
std::string undo(const Undoable& undoable, const QuickRegisterHooks& hooks);

// The hooks' dictionary reads and writes, with the store behind the ones left unset.
DictionaryDocument loadDocument(const QuickRegisterHooks& hooks, const std::string& language);
bool saveDocument(const QuickRegisterHooks& hooks, const DictionaryDocument& document, const std::string& language);

}  // namespace varnoli::QuickRegister
