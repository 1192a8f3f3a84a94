/*
 * Builds the about window on demand and drops it on close, so the next show() starts with fresh
 * widgets. Parts holds the window, icon and cat through QPointer, which reads as null once Qt has
 * deleted the widget. A click on the icon passes through an event filter to toggleCat(), which
 * slides the cat label between a place past the bottom of the content and one where it stands
 * fully inside. The link buttons call the open methods, which hand their address to the
 * replaceable openURL.
 */
#include "tebrin/Shell/ui/AboutWindowController.h"

#include "AppInfra/Shell/ui/CatArt.h"
#include "Platform/AppBundle.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/AppVersion.h"
#include "tebrin/Desktop/ProductLinks.h"
#include "tebrin/Desktop/ui/ActivationPolicy.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Desktop/ui/WindowLevels.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace varnoli {
namespace {

constexpr int catRightEdge = 282;  // 18 points inside the window's right edge

QString q(const std::string& text) { return QString::fromStdString(text); }

// The size is a difference from the default font, so the text keeps its proportions when the
// desktop's font changes between windows. A palette role instead of a fixed colour lets the label
// follow light and dark palettes. The label is returned without a parent; adding it to the
// content's layout hands over ownership.
QLabel* label(const QString& text, qreal pointSizeDelta, QPalette::ColorRole role, bool bold = false) {
    auto* l = new QLabel(text);
    QFont font = l->font();
    font.setPointSizeF(font.pointSizeF() + pointSizeDelta);
    font.setBold(bold);
    l->setFont(font);
    l->setAlignment(Qt::AlignHCenter);
    l->setForegroundRole(role);
    return l;
}

QPushButton* link(const QString& title, std::function<void()> action) {
    auto* button = new QPushButton(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() - 2);
    button->setFont(font);
    button->setStyleSheet("QPushButton { border: none; color: palette(link); padding: 0px; }");
    // The button is also the context object, so the connection and the stored action end together
    // with it.
    QObject::connect(button, &QPushButton::clicked, button, std::move(action));
    return button;
}

// Clicks on the icon reach the controller.
struct ClickFilter : QObject {
    std::function<void()> onClick;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Acting on the release and returning true keeps the event from the label. Without a
        // handler the event goes on as usual.
        if (event->type() == QEvent::MouseButtonRelease && onClick) {
            onClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// The labels belong to the window's widget tree and may vanish with it, hence the QPointers. The
// filter belongs to the controller and serves the icon of each window built in turn.
struct AboutWindowController::Parts {
    QPointer<AppWindow> window;
    QPointer<QLabel> cat, icon;
    ClickFilter clicks;
};

AboutWindowController::AboutWindowController() : parts_(std::make_unique<Parts>()) {
    openURL = [](const std::string& url) { QDesktopServices::openUrl(QUrl(q(url))); };
}

AboutWindowController::~AboutWindowController() {
    // The window is created without a parent, and its callbacks capture the controller, so it has
    // to be deleted before the controller is gone.
    if (parts_->window) delete parts_->window.data();
}

AppWindow* AboutWindowController::window() const { return parts_->window.data(); }
QLabel* AboutWindowController::catView() const { return parts_->cat.data(); }
QLabel* AboutWindowController::iconView() const { return parts_->icon.data(); }

std::string AboutWindowController::copyrightNotice() { return "\u00A9 2026 Varnoli"; }

void AboutWindowController::show() {
    if (!parts_->window) build();
    AppWindow* window = parts_->window;
    // Placement, promotion and level come before show(), so the window first appears where it
    // belongs. A window that is already open takes the same path without build() and is placed and
    // raised again.
    ScreenPlacement::placeUnderMouse(*window, true);
    ActivationPolicy::promote();
    WindowLevels::raise(window);
    window->show();
    window->raise();
    window->activateWindow();
}

void AboutWindowController::build() {
    auto* window = new AppWindow;
    window->setWindowTitle(q(L10n::localized("menu.app.about")));
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    window->setFixedSize(width, height);
    window->onWillClose = [this] {
        // A copy of the pointer is kept because the member is cleared before the deletion is
        // queued: a show() that comes before the event loop deletes the old window then builds a
        // new one. deleteLater() is used because the window is still handling its own close here.
        QWidget* closing = parts_->window;
        ActivationPolicy::restore(closing);
        parts_->window = nullptr;
        if (closing) closing->deleteLater();
    };
    ActivationPolicy::manage(window);
    WindowLevels::track(window);

    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    content->setBackgroundRole(QPalette::Window);
    auto* stack = new QVBoxLayout(content);
    stack->setSpacing(6);
    stack->setContentsMargins(24, 0, 24, 0);
    stack->addStretch(1);

    auto* icon = new QLabel;
    icon->setFixedSize(64, 64);
    icon->setAlignment(Qt::AlignCenter);
    QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull()) icon->setPixmap(appIcon.pixmap(64, 64));
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    stack->addSpacing(6);
    stack->addWidget(label("Varnoli", 3, QPalette::WindowText, true), 0, Qt::AlignHCenter);
    stack->addWidget(label(q(L10n::localized("about.version", {AppVersion::current().text})), -2,
                           QPalette::PlaceholderText),
                     0, Qt::AlignHCenter);
    stack->addSpacing(6);
    stack->addWidget(link(q(ProductLinks::websiteRoot), [this] { openWebsite(); }), 0, Qt::AlignHCenter);
    stack->addWidget(link(q(ProductLinks::supportAddress), [this] { openSupport(); }), 0, Qt::AlignHCenter);
    auto* links = new QHBoxLayout;
    links->setSpacing(12);
    links->addWidget(link(q(L10n::localized("dictation.about.privacy")), [this] { openPrivacyPolicy(); }));
    links->addWidget(link(q(L10n::localized("dictation.about.license")), [this] { openLicense(); }));
    stack->addLayout(links);
    stack->setAlignment(links, Qt::AlignHCenter);
    auto* copyright = label(q(copyrightNotice()), -2, QPalette::PlaceholderText);
    copyright->setWordWrap(true);
    stack->addWidget(copyright, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    window->setContentView(content);
    parts_->window = window;
    parts_->icon = icon;
    // The previous window may still await deletion with its cat alive, so the pointer is reset by
    // hand. If no drawing is found below, it stays null and setCatRevealed() does nothing.
    parts_->cat = nullptr;

    // The cat waits just below the bottom edge, out of sight; a new window starts with it hidden.
    auto cat = resourcesDir.empty() ? CatArt::image("cat-peek", 56)
                                    : CatArt::image("cat-peek", 56, std::filesystem::path(resourcesDir));
    if (!cat) return;
    QLabel* catView = CatArt::decorativeView(*cat);
    // The cat is a child of the content but not in its layout, so move() alone decides its
    // position, and raise() puts it above the rows.
    catView->setParent(content);
    catView->move(catRightEdge - catView->width(), height);
    catView->raise();
    parts_->cat = catView;
    parts_->clicks.onClick = [this] { toggleCat(); };
    icon->installEventFilter(&parts_->clicks);
}

void AboutWindowController::toggleCat() { setCatRevealed(!catRevealed_, true); }

void AboutWindowController::setCatRevealed(bool revealed, bool animated) {
    QLabel* cat = parts_->cat;
    if (!cat) return;
    catRevealed_ = revealed;
    // For a cat 40 wide and 56 tall, x is 282 - 40 = 242; y is 304 - 56 = 248 when revealed and
    // 304 when hidden.
    QPoint target(catRightEdge - cat->width(), revealed ? height - cat->height() : height);
    if (!animated || reduceMotion()) {
        cat->move(target);
        return;
    }
    // No start value is set, so the slide begins at the cat's present position and a click midway
    // turns it round from there. The cat is the parent, so an unfinished animation goes with it.
    auto* animation = new QPropertyAnimation(cat, "pos", cat);
    animation->setDuration(350);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The language code is read at the click, not when the window is built.
void AboutWindowController::openWebsite() { openURL(ProductLinks::website(L10n::activeCode())); }
void AboutWindowController::openPrivacyPolicy() { openURL(ProductLinks::privacy(L10n::activeCode())); }
void AboutWindowController::openLicense() { openURL(ProductLinks::license()); }
void AboutWindowController::openSupport() { openURL(ProductLinks::support()); }

}  // namespace varnoli
