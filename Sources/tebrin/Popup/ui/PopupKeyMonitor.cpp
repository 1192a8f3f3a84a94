// The popup's key monitor: every key press and modifier change of the application passes here
// first while the popup is open, and the rules of PopupKeys decide what the popup does with it.
#include "Platform/KeyCodeTable.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Popup/PopupKeys.h"
#include "tebrin/Popup/ui/HistoryListView.h"
#include "tebrin/Popup/ui/PopupController.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Desktop/ui/AppWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <map>

namespace varnoli {
namespace {

// The key's keysym without Shift: Latin keys from Qt's key (which Ctrl and Shift do not change),
// the named keys from a small table, anything else as the desktop reported it.
uint32_t keysymOf(const QKeyEvent& event) {
    int key = event.key();
    if (key >= 0x20 && key <= 0x7e) return uint32_t(key >= 'A' && key <= 'Z' ? key + 32 : key);
    static const std::map<int, uint32_t> named = {
        {Qt::Key_Return, 0xff0d}, {Qt::Key_Enter, 0xff8d},     {Qt::Key_Up, 0xff52},     {Qt::Key_Down, 0xff54},
        {Qt::Key_Left, 0xff51},   {Qt::Key_Right, 0xff53},     {Qt::Key_Escape, 0xff1b}, {Qt::Key_Tab, 0xff09},
        {Qt::Key_Backspace, 0xff08}, {Qt::Key_Delete, 0xffff}, {Qt::Key_Home, 0xff50},   {Qt::Key_End, 0xff57},
        {Qt::Key_PageUp, 0xff55}, {Qt::Key_PageDown, 0xff56},
    };
    auto it = named.find(key);
    if (it != named.end()) return it->second;
    return event.nativeVirtualKey();
}

PopupKeys::Press pressOf(const QKeyEvent& event) {
    PopupKeys::Press press;
    uint32_t keysym = keysymOf(event);
    const auto code = KeyCodeTable::keyCode(keysym);
    press.keyCode = code ? int64_t(*code) : -1;
    press.modifiers = HotKey::carbonModifiers(uint32_t(event.modifiers()));
    if (keysym >= 0x20 && keysym <= 0x7e) press.characters = std::string(1, char(keysym));
    return press;
}

}  // namespace

class PopupController::KeyMonitor final : public QObject {
public:
    explicit KeyMonitor(PopupController& owner) : owner_(owner) { qApp->installEventFilter(this); }
    ~KeyMonitor() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        // Each key event is offered once, to the focused widget, not again to its parents.
        if (watched != QApplication::focusWidget() && watched != QApplication::activeWindow()) return false;
        return owner_.handleMonitoredEvent(watched, event);
    }

private:
    PopupController& owner_;
};

void PopupController::startKeyMonitor() {
    if (!keyMonitor_) keyMonitor_ = std::make_unique<KeyMonitor>(*this);
}

void PopupController::stopKeyMonitor() {
    setShowsRowNumbers(false);
    keyMonitor_.reset();
}

bool PopupController::handleMonitoredEvent(QObject* watched, void* qEvent) {
    auto* event = static_cast<QKeyEvent*>(qEvent);
    const bool isKey = window_ && QApplication::activeWindow() == window_;
    const int key = event->key();
    const bool modifierKey = key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta;
    if (modifierKey || event->type() == QEvent::KeyRelease) {
        // The modifiers after this change: a modifier's own press or release is not in event->modifiers() yet.
        Qt::KeyboardModifiers held = QApplication::queryKeyboardModifiers();
        if (modifierKey) {
            Qt::KeyboardModifier own = key == Qt::Key_Control ? Qt::ControlModifier
                                       : key == Qt::Key_Shift ? Qt::ShiftModifier
                                       : key == Qt::Key_Alt   ? Qt::AltModifier
                                                              : Qt::MetaModifier;
            held.setFlag(own, event->type() == QEvent::KeyPress);
        }
        setShowsRowNumbers(PopupKeys::showsRowNumbers(HotKey::carbonModifiers(uint32_t(held)), isKey, isEditing()));
        return false;
    }
    if (!isKey) return false;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (watched == searchField_ && plain && (key == Qt::Key_Up || key == Qt::Key_Down) && !isEditing())
        return handleSearchFieldArrow(key == Qt::Key_Down);
    PopupKeys::State state;
    state.inlineEdit = editing_ && editing_->mode == EditMode::inline_;
    state.previewEdit = editing_ && editing_->mode == EditMode::preview;
    state.previewMarkedText = previewOverlay_ && previewOverlay_->textView()->hasMarkedText();
    state.listFocused = tableView_->hasFocus();
    Config config = Config::current();
    state.returnCommits = config.editorReturnMode == EditorReturnMode::commit;
    PopupKeys::Decision decision = PopupKeys::decide(pressOf(*event), state, config);
    using A = PopupKeys::Action;
    switch (decision.action) {
    case A::pass: return false;
    case A::swallow: break;
    case A::commitInlineEdit: commitEditing(); break;
    case A::commitPreviewEdit: commitPreviewEditing(); break;
    case A::beginPreviewEdit:
        if (hooks.beginPreviewEditing) hooks.beginPreviewEditing(selectedRow());
        break;
    case A::togglePinFilter:
        pinFilterToggle_->setChecked(!pinFilterToggle_->isChecked());
        handlePinToggle();
        break;
    case A::toggleDictationFilter:
        dictationFilterToggle_->setChecked(!dictationFilterToggle_->isChecked());
        handleDictationToggle();
        break;
    case A::togglePin:
        if (hooks.togglePin) hooks.togglePin(selectedRow());
        break;
    case A::deleteSelection:
        if (hooks.deleteRows) hooks.deleteRows(selectedRows());
        break;
    case A::copySelection:
        if (hooks.copySelection) hooks.copySelection();
        break;
    case A::openSelection:
        if (hooks.openSelection) hooks.openSelection();
        break;
    case A::transform:
        if (hooks.transform) hooks.transform(decision.transform, selectedRow());
        break;
    case A::handOver:
        if (hooks.handOver) hooks.handOver();
        break;
    case A::openSettings:
        if (onOpenSettings) onOpenSettings();
        break;
    case A::pasteRow:
        if (decision.row < int(rows_.size())) {
            selectOnly(decision.row, false);
            performPaste(false);
        }
        break;
    case A::pasteSelection: performPaste(false); break;
    case A::pastePlain: performPaste(true); break;
    case A::timeStep: moveAlongTimeAxis(decision.step); break;
    }
    return true;
}

}  // namespace varnoli
