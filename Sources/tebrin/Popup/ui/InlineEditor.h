#pragma once
#include <QLineEdit>

#include <functional>

namespace varnoli {

// The field that takes a row label's place during an inline edit. Up and Down commit and move,
// Return commits, the tab keys do nothing; while an input method composes, Return, Escape and the
// arrows stay the input method's. Leaving the field is reported as the end of its editing.
class InlineEditor : public QLineEdit {
public:
    explicit InlineEditor(QWidget* parent = nullptr);
    std::function<bool(int step)> onMove;  // true when the key was taken
    std::function<void()> onCommit, onCancel, onEndEditing;
    bool hasMarkedText() const { return composing_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool composing_ = false;
};

}  // namespace varnoli
