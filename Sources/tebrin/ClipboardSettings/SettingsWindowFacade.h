#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryEntry.h"
#include "tebrin/Input/HotKey.h"

#include <optional>
#include <string>

namespace varnoli {

// What the application delegate asks of the settings window.
class SettingsWindowFacade {
public:
    virtual ~SettingsWindowFacade() = default;
    // Shows the window at a tab ("ai", "shortcuts", ...; none: where it was).
    virtual void show(const std::optional<std::string>& tab, bool advanced) = 0;
    // Closes the window when it is open, as its close button would (what is being edited is kept).
    virtual void close() {}
    // Shows the time of the last update check again, from update-state.json.
    virtual void refreshUpdateStatus() {}
    // The popup hotkey was registered (none) or could not be (why), for the caption under its key.
    virtual void hotKeyRegistrationChanged(const std::optional<HotKey::RegistrationFailure>&) {}
    // The listening HUD's saved place or size changed during a dictation (the user moved the real
    // one): a visible window shows it.
    virtual void overlayFrameDidChange() {}

    // ---- The word dictionary's pane ----
    // Shows the Dictionary pane and starts a row with the misheard text filled in.
    virtual void beginAddingWord(const std::string&) {}
    // Shows the Dictionary pane and says that the word was typed by a voice edit, not heard; a
    // new empty row follows when the note is closed.
    virtual void beginAddingWordMadeByVoiceEdit(const std::string&) {}
    // Another component is about to write a dictionary: a cell being edited is committed first.
    virtual void dictionaryWillChangeOutside() {}
    // Another component wrote a language's dictionary; the pane shows it and flashes `reveal`.
    virtual void dictionaryDidChangeOutside(const std::string&, const std::optional<DictionaryEntry>&) {}
};

}  // namespace varnoli
