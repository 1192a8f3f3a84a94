#include "tebrin/Desktop/ui/AppWindow.h"

#include "Platform/Compositor.h"
#include "Platform/Workspaces.h"
#include "tebrin/Desktop/ui/WindowLevels.h"

#include <QCloseEvent>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

namespace varnoli {
namespace {

constexpr const char* translucentProperty = "varnoliTranslucent";

// What every translucent panel does: it follows the user to every workspace (asked on each show,
// as the native window is made anew when flags change), and drags of its background move it
// (presses that no child took reach the panel).
class PanelBehaviour final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* panel = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Show: Workspaces::showOnAll(panel->winId()); break;
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            grab_ = mouse->globalPosition().toPoint() - panel->pos();
            return true;
        }
        case QEvent::MouseMove:
            if (!grab_) break;
            panel->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - *grab_);
            return true;
        case QEvent::MouseButtonRelease:
            if (!grab_) break;
            grab_.reset();
            return true;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::optional<QPoint> grab_;
};

// The content fills the window; on a translucent window it gets the rounded, clipped corners.
void installContent(QWidget& window, QWidget*& slot, QWidget* content) {
    if (!content) return;
    auto* layout = qobject_cast<QVBoxLayout*>(window.layout());
    if (!layout) {
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    if (slot) {
        layout->removeWidget(slot);
        slot->deleteLater();
    }
    slot = content;
    layout->addWidget(content);
    if (AppWindowChrome::isTranslucent(window)) {
        content->setObjectName(content->objectName().isEmpty() ? "content" : content->objectName());
        content->setAttribute(Qt::WA_StyledBackground);
        // Scoped to the content by its name: a bare rule would reach every child and flatten buttons.
        content->setStyleSheet(content->styleSheet() + "#" + content->objectName() + " { border-radius: 12px; }");
        content->setProperty("varnoliRounded", true);
    }
}

bool isEscape(QEvent* event) {
    return event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
}

}  // namespace

AppWindow::AppWindow(QWidget* parent) : QWidget(parent, Qt::Window) { setProperty("varnoliClass", "AppWindow"); }

void AppWindow::setContentView(QWidget* content) { installContent(*this, content_, content); }

bool AppWindow::event(QEvent* event) {
    bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate) WindowLevels::didBecomeKey(this);
    return handled;
}

void AppWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AppWindow::closeEvent(QCloseEvent* event) {
    if (onWillClose) onWillClose();
    QWidget::closeEvent(event);
}

AppPanel::AppPanel(QWidget* parent) : QWidget(parent, Qt::Window) { setProperty("varnoliClass", "AppPanel"); }

void AppPanel::setContentView(QWidget* content) { installContent(*this, content_, content); }

bool AppPanel::event(QEvent* event) {
    // Escape is offered first, before any child that would take it.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) && isEscape(event) &&
        onEscape && onEscape()) {
        event->accept();
        return true;
    }
    bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowDeactivate && onResignKey) onResignKey();
    return handled;
}

void AppPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

BackgroundTintView::BackgroundTintView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BackgroundTintView::paintEvent(QPaintEvent*) {
    if (opacity <= 0) return;
    QColor tint = palette().color(QPalette::Window);
    tint.setAlphaF(float(std::min(opacity, 1.0)));
    QPainter(this).fillRect(rect(), tint);
}

namespace {

class Backdrop : public QWidget {
protected:
    // Drawn from the palette: a change of appearance draws it again, past an effect's cached picture.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange && graphicsEffect()) graphicsEffect()->update();
        QWidget::changeEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor sheet = palette().color(QPalette::Window);
        // Without a compositor what is not drawn shows black: the sheet is square and opaque.
        if (!composited_) {
            painter.fillRect(rect(), sheet);
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        sheet.setAlphaF(0.94f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(sheet);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    const bool composited_ = desktopComposites();
};

}  // namespace

QWidget* WindowBackdrop::make() { return new Backdrop; }

void AppWindowChrome::applyTranslucentPanelStyle(QWidget& panel, int level) {
    panel.setWindowFlag(Qt::FramelessWindowHint, true);
    panel.setWindowFlag(Qt::Tool, true);  // a floating panel: no task-bar entry, stays with the app
    // See-through, also without a compositor: an opaque window cost each open of the popup about
    // 50 ms on such a desktop. Its backdrop then draws square corners (see below).
    panel.setAttribute(Qt::WA_TranslucentBackground, true);
    if (!panel.property(translucentProperty).toBool()) panel.installEventFilter(new PanelBehaviour(&panel));
    panel.setProperty(translucentProperty, true);
    WindowLevels::setLevel(&panel, level);
}

bool AppWindowChrome::isTranslucent(const QWidget& window) { return window.property(translucentProperty).toBool(); }

}  // namespace varnoli
