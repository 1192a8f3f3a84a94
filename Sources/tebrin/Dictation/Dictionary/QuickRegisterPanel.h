#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"
#include "tebrin/Dictation/Dictionary/QuickRegister.h"
#include "tebrin/Dictation/Dictionary/QuickRegisterCandidates.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class Readings;

// What the add-word flow hands the Quick Register panel when it opens it.
struct QuickRegisterSetup {
    std::vector<QuickRegister::Item> items;  // newest first; never empty
    std::optional<VoiceEditDictionary::Pair> fieldFix;  // concerns item 0 only
    std::string defaultLanguage;                        // of an item without a language
    VoiceEditDictionary::Produced produced;
    double now = 0;  // seconds since 1970
    size_t startIndex = 0;
    std::optional<QuickRegister::Resume> resume;
    std::optional<QuickRegister::Picked> picked;
    std::optional<std::string> offered;
};

// How the panel reaches the dictionary and its host. The host sets them after making the panel;
// the panel drops a hook that fires at close as it fires.
struct QuickRegisterHooks {
    // The language's dictionary (DictionaryStore::load when unset).
    std::function<DictionaryDocument(const std::string& language)> loadDocument;
    // Writes it; false when the write failed (DictionaryStore::save when unset).
    std::function<bool(const DictionaryDocument& document, const std::string& language)> saveDocument;
    std::function<void()> beforeWrite;
    // After a write: the entry an add or update wrote; none for an existing row and for an undo.
    std::function<void(const std::string& language, const std::optional<DictionaryEntry>& entry)> afterWrite;
    std::function<void(const QuickRegister::Parked& parked)> onPark;
    std::function<void()> onOpenDictionary;
    // Once, at close: the finish message of a registration, none otherwise.
    std::function<void(const std::optional<std::string>& finishMessage)> onFinish;
    // After a registration the panel closes by itself after this long (never when not finite).
    double doneSeconds = 2.6;
    // How Japanese words read (MeCab's when none).
    Readings* readings = nullptr;
};

// The Quick Register panel as the application delegate drives it: one per opening, main thread.
class QuickRegisterPanel {
public:
    virtual ~QuickRegisterPanel() = default;
    virtual QuickRegisterHooks& hooks() = 0;
    // Shows it placed by itself, in front, with the keyboard in its spelling field.
    virtual void show() = 0;
    // Brings a shown panel back to the front with the keyboard in its field.
    virtual void bringToFront() = 0;
    virtual bool hasWindow() const = 0;
    virtual bool isDone() const = 0;
    // The index of recent copies, built in the background after show.
    virtual void setRecentCopies(QuickRegister::CopyIndex copies) = 0;
    virtual void refresh() = 0;
    virtual void close() = 0;
};

}  // namespace varnoli
