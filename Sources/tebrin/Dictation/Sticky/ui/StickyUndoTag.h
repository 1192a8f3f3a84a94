#pragma once
#include "Platform/Geometry.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace varnoli {
namespace HUDPanelFactory {
class Panel;
}

// The toast shown for a few seconds after notes were closed: how many, and an Undo button that
// puts them back. Only the latest close can be undone; it never takes the keyboard.
class StickyUndoTag {
public:
    static constexpr int shownMilliseconds = 6000;

    StickyUndoTag();
    ~StickyUndoTag();

    // Shows the toast on the visible frame given (none: the screen under the pointer).
    void show(int count, const std::optional<Rect>& visibleFrame, std::function<void()> undo);
    void hide();
    void undoPressed();

    struct OnScreen {
        Rect frame;
        std::string message;
        std::string button;
    };
    std::optional<OnScreen> onScreen() const;
    QWidget* window() const;

private:
    void ensurePanel();
    void scheduleFade(int milliseconds);

    std::unique_ptr<HUDPanelFactory::Panel> panel_;
    QLabel* label_ = nullptr;
    QPushButton* button_ = nullptr;
    std::function<void()> onUndo_;
    uint64_t generation_ = 0;
    bool hovering_ = false;
};

}  // namespace varnoli
