/*
 * Carries out a registration decided by registration() and its undo, reading and writing the
 * dictionary through the panel's hooks. registerPair loads the rows afresh, turns the decision
 * into a plan, applies it and saves. It returns the plan together with the rows from before the
 * write, which undo later hands to revert along with the rows as they then stand. In both
 * directions beforeWrite runs ahead of the load, and afterWrite and the success line in the log
 * follow only a save that worked.
 */
#include "tebrin/Dictation/Dictionary/QuickRegisterWriting.h"

#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"

namespace varnoli::QuickRegister {

// Each hook falls back on its own, so a host may set the read and leave the write to the store, or
// the reverse.
DictionaryDocument loadDocument(const QuickRegisterHooks& hooks, const std::string& language) {
    return hooks.loadDocument ? hooks.loadDocument(language) : DictionaryStore::load(language);
}

bool saveDocument(const QuickRegisterHooks& hooks, const DictionaryDocument& document, const std::string& language) {
    return hooks.saveDocument ? hooks.saveDocument(document, language) : !DictionaryStore::save(document, language);
}

// The words themselves stay out of the log; only their character counts go in, for instance "quick
// register: added a row with the misreading (3 -> 2 characters, item 0, with recognizer text)".
std::string registeredLine(const Registration& registration, size_t itemIndex, bool withRecognizerText) {
    const char* what = std::holds_alternative<VoiceEditDictionary::Add>(registration.plan)      ? "added a row"
                       : std::holds_alternative<VoiceEditDictionary::Update>(registration.plan) ? "updated a row"
                                                                                                 : "already there";
    auto length = [](const std::string& word) { return std::to_string(SplitText(word).size()); };
    return std::string("quick register: ") + what + (registration.replacing ? " with the misreading" : " as a hint") +
           " (" + length(registration.pair.misheard) + " -> " + length(registration.pair.correct) + " characters, item " +
           std::to_string(itemIndex) + ", " + (withRecognizerText ? "with" : "no") + " recognizer text)";
}

std::string doneText(const VoiceEditDictionary::Pair& pair, bool replacing) {
    return "✓ " + (replacing ? L10n::localized("dictation.quickRegister.done", {pair.misheard, pair.correct})
                             : L10n::localized("dictation.quickRegister.done.hint", {pair.correct}));
}

std::string finishMessage(const VoiceEditDictionary::Pair& pair, bool replacing) {
    return replacing ? L10n::localized("dictation.quickRegister.hud", {pair.misheard, pair.correct})
                     : L10n::localized("dictation.quickRegister.hud.hint", {pair.correct});
}

std::variant<Registered, NotRegistered> registerPair(const Request& request, const QuickRegisterHooks& hooks) {
    // Must precede the load, so that a change this hook makes to the dictionary is part of the
    // rows the decision rests on. It runs even when the registration is then refused.
    if (hooks.beforeWrite) hooks.beforeWrite();
    const DictionaryDocument document = loadDocument(hooks, request.language);
    const auto decided = registration(request.misheard, request.correct, document.entries, request.caution, request.ruleOptIn);
    const auto* chosen = std::get_if<Registration>(&decided);
    if (!chosen || chosen->unchanged) return NotRegistered::beep;
    // Works on a copy because document.entries must stay as loaded: it becomes the "before" of the
    // Undoable. Copying the whole document also carries over whatever it holds besides the rows.
    DictionaryDocument written = document;
    written.entries = VoiceEditDictionary::apply(chosen->plan, document.entries).first;
    if (!saveDocument(hooks, written, request.language)) return NotRegistered::saveFailed;

    std::optional<DictionaryEntry> entry;
    if (const auto* add = std::get_if<VoiceEditDictionary::Add>(&chosen->plan)) entry = add->entry;
    if (const auto* update = std::get_if<VoiceEditDictionary::Update>(&chosen->plan)) entry = update->entry;
    if (hooks.afterWrite) hooks.afterWrite(request.language, entry);
    appLog().log(LogLevel::info, registeredLine(*chosen, request.itemIndex, request.withRecognizerText));
    return Registered{{chosen->plan, document.entries, request.language, chosen->pair, chosen->replacing},
                      doneText(chosen->pair, chosen->replacing),
                      finishMessage(chosen->pair, chosen->replacing)};
}

std::string undo(const Undoable& undoable, const QuickRegisterHooks& hooks) {
    if (hooks.beforeWrite) hooks.beforeWrite();
    DictionaryDocument document = loadDocument(hooks, undoable.language);
    // The rows are loaded again rather than restored from undoable.before, so edits made to other
    // rows since the registration are not overwritten. An empty result from revert means nothing
    // is saved.
    if (auto entries = revert(undoable.plan, undoable.before, document.entries)) {
        document.entries = std::move(*entries);
        if (saveDocument(hooks, document, undoable.language)) {
            if (hooks.afterWrite) hooks.afterWrite(undoable.language, std::nullopt);
            appLog().log(LogLevel::info, "quick register: undone");
            // Both results are localisation keys that the caller has to look up, unlike doneText
            // and finishMessage, which return finished text.
            return "dictation.quickRegister.undone";
        }
    }
    appLog().log(LogLevel::info, "quick register: not undone (the row changed since)");
    return "dictation.quickRegister.undoFailed";
}

}  // namespace varnoli::QuickRegister
