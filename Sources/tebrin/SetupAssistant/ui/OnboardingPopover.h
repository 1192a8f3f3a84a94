#pragma once
#include <QFrame>

#include <functional>
#include <vector>

namespace varnoli {

// The assistant's help popover: a frameless window with a thin edge beside its owner that assistive technologies
// reach (they are never shown a pop-up window), taking no keyboard focus from the assistant unless
// it holds something to copy (`takesKeyboard`: Ctrl+C must reach it). A click
// anywhere else in the program, Escape, or the program leaving the front closes it, as a pop-up
// would; the click that closes it on its anchor (the help link) is not also a click on the link.
class OnboardingPopover : public QFrame {
public:
    OnboardingPopover(QWidget* owner, QWidget* anchor, bool takesKeyboard = false);

    // Sizes it to its content and puts it beside its anchor: on the anchor's right, level with its
    // middle, moved up or down as far as needed to stay inside the anchor's window, and then to the
    // nearest height where it covers none of `keepClear` (lines the user reads with the popover
    // open, the most needed first). Where no height leaves all of them in sight, the last is given
    // up, then the one before it.
    void placeBesideAnchor(const std::vector<const QWidget*>& keepClear = {});
    // Called whenever it hides, by its owner or by itself (a click elsewhere, Escape, the program
    // leaving the front): what runs only while it shows stops here.
    std::function<void()> onHidden;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* anchor_;
};

}  // namespace varnoli
