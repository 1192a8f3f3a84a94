// The settings window's Dictionary pane: made with the window, and what other components ask of it.
#include "tebrin/ClipboardSettings/ui/SettingsWindowController.h"

#include "tebrin/ClipboardSettings/ui/SettingsWindowControls.h"
#include "tebrin/Dictation/Settings/ui/SettingsDictionaryTab.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QAction>
#include <QUndoStack>

namespace varnoli {

// Builds the pane, wires it to the controller and returns its view. The window must already exist,
// because the undo stack and its action take it as parent.
QWidget* SettingsWindowController::makeDictionaryPane() {
    auto pane = std::make_unique<SettingsDictionaryTab>();
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // Holds the controller weakly, so a late call does nothing once it is gone. The hook is looked
    // up at each call and may therefore be set after the pane is made.
    pane->onChange = [weak] {
        // The table's writes change the dictionary, not the settings: a dictation reads it afresh.
        if (auto self = weak.lock(); self && (*self)->onDictationConfigChanged) (*self)->onDictationConfigChanged();
    };
    pane->onSaveFailed = forwardHook(&SettingsWindowController::onDictationSaveFailed);
    // Copied once, unlike the hook read above: a pasteboard assigned to the controller later does
    // not reach this pane.
    pane->pasteboard = pasteboard;
    pane->presentAlert = [weak](const SettingsAlert& alert, QWidget* window, std::function<void(int)> answer) {
        if (auto self = weak.lock()) (*self)->presentAlert(alert, window, std::move(answer));
    };
    // The window's one undo: an applied dictionary review (Ctrl+Z while no text field takes it).
    auto* undo = new QUndoStack(c_->window.data());
    QAction* undoAction = undo->createUndoAction(c_->window.data());
    undoAction->setShortcut(QKeySequence::Undo);
    undoAction->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only while its action belongs to a widget, and no menu holds this one.
    c_->window->addAction(undoAction);
    pane->undoStack = undo;
    QWidget* view = pane->view();
    // The view is fetched first because the move leaves the local pointer empty.
    panes_[SettingsTab::dictionary] = std::move(pane);
    return view;
}

SettingsDictionaryTab* SettingsWindowController::dictionaryPane() const {
    auto it = panes_.find(SettingsTab::dictionary);
    // The cast is unchecked and relies on makeDictionaryPane storing a SettingsDictionaryTab under
    // this key.
    return it == panes_.end() ? nullptr : static_cast<SettingsDictionaryTab*>(it->second.get());
}

void SettingsWindowController::beginAddingWord(const std::string& misheard) {
    // Showing comes first because the window is made at the first show. Before that the lookup
    // could return null and the word would be dropped.
    show(std::string("dictionary"), false);
    if (SettingsDictionaryTab* pane = dictionaryPane()) pane->beginAdding(misheard);
}

void SettingsWindowController::beginAddingWordMadeByVoiceEdit(const std::string& word) {
    show(std::string("dictionary"), false);
    SettingsDictionaryTab* pane = dictionaryPane();
    if (!pane || !c_->window) return;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    presentAlert({L10n::localized("dictation.voiceEdit.register.madeUp", {word}), "", {L10n::localized("common.close")}},
                 c_->window.data(), [weak](int) {
                     // Whatever the answer, adding starts with an empty word. The pane is looked
                     // up again, as it may have gone while the alert was open.
                     if (auto self = weak.lock())
                         if (SettingsDictionaryTab* open = (*self)->dictionaryPane()) open->beginAdding("");
                 });
}

void SettingsWindowController::dictionaryWillChangeOutside() {
    if (!dictionaryPane() || !c_->window || !c_->window->isVisible()) return;
    // Losing focus lets a field being edited finish before the dictionary changes beneath it.
    if (QWidget* focus = c_->window->focusWidget()) focus->clearFocus();
}

void SettingsWindowController::dictionaryDidChangeOutside(const std::string& language, const std::optional<DictionaryEntry>& reveal) {
    if (SettingsDictionaryTab* pane = dictionaryPane()) pane->reloadAfterOutsideChange(language, reveal);
}

}  // namespace varnoli
