#pragma once
#include <QWidget>

#include <functional>

namespace varnoli {

// The base of the system's ordinary windows (settings, home, about): Escape closes it like its close
// button, becoming the active window is reported to WindowLevels, and a content widget set on a
// translucent window gets rounded corners.
class AppWindow : public QWidget {
public:
    explicit AppWindow(QWidget* parent = nullptr);
    // Replaces the content: one widget filling the window.
    void setContentView(QWidget* content);
    QWidget* contentView() const { return content_; }
    // Called when the window is about to close (the window delegate's will-close).
    std::function<void()> onWillClose;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* content_ = nullptr;
};

// The base of the floating panels (the popup, its preview, HUDs, prompts): can always take the
// keyboard, offers Escape to onEscape first and reports losing the keyboard to onResignKey.
class AppPanel : public QWidget {
public:
    explicit AppPanel(QWidget* parent = nullptr);
    void setContentView(QWidget* content);
    QWidget* contentView() const { return content_; }

    std::function<void()> onResignKey;
    std::function<bool()> onEscape;  // true: the Escape was handled and the panel stays

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* content_ = nullptr;
};

// A tint laid over a panel's backdrop: the window background colour at `opacity` (0 at creation).
// Its owner changes opacity and calls update().
class BackgroundTintView : public QWidget {
public:
    explicit BackgroundTintView(QWidget* parent = nullptr);
    double opacity = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The backdrop under a translucent panel's content. The X11 desktop blurs nothing behind a window,
// so it is a rounded, mostly opaque sheet of the window background.
namespace WindowBackdrop {
QWidget* make();
}

// The translucent look of floating panels: frameless, see-through, movable by the background, at
// the given level on every desktop.
namespace AppWindowChrome {
void applyTranslucentPanelStyle(QWidget& panel, int level);
bool isTranslucent(const QWidget& window);
}  // namespace AppWindowChrome

}  // namespace varnoli
