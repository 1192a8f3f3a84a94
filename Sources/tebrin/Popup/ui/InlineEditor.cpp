#include "tebrin/Popup/ui/InlineEditor.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace varnoli {

InlineEditor::InlineEditor(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setObjectName("inlineEditor");
}

bool InlineEditor::event(QEvent* event) {
    // The tab keys would move the focus out of the row; they are taken and do nothing.
    if (event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return true;
    }
    return QLineEdit::event(event);
}

void InlineEditor::keyPressEvent(QKeyEvent* event) {
    if (composing_) return QLineEdit::keyPressEvent(event);
    const int key = event->key();
    const bool plain = !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && onMove && onMove(key == Qt::Key_Up ? -1 : +1)) return;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (plain && onCommit) onCommit();
        return;  // a line break never goes into the row
    }
    if (key == Qt::Key_Escape && onCancel) return onCancel();
    QLineEdit::keyPressEvent(event);
}

void InlineEditor::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (onEndEditing) onEndEditing();
}

void InlineEditor::inputMethodEvent(QInputMethodEvent* event) {
    composing_ = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

}  // namespace varnoli
