/*
 * Asks for a configuration, builds a fresh menu bar from it and connects its rows to the focused
 * widget, the active window, a callback or a link. install() calls build(), then hands the bar and
 * the hidden quit-key action to a window. Several rows refer back to this object, so it must
 * outlive the bars it has built. An event filter on the application tracks input-method
 * composition from construction to destruction, and closeOnQuitKey() consults it before closing a
 * window.
 */
#include "AppInfra/Shell/ui/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QInputMethodEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <QWidget>

namespace varnoli {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// A row that the focused widget handles (the platform's first responder), by its standard key.
QAction* standardRow(QMenu& menu, const std::string& title, QKeySequence::StandardKey key, const char* slot) {
    QAction* action = menu.addAction(q(title));
    action->setShortcut(key);
    QObject::connect(action, &QAction::triggered, action, [slot] {
        // The slot is found by name at run time, so it must be a slot or invokable method of the
        // focused widget; on another widget the row does nothing. The name is kept as a bare
        // pointer, hence string literals only.
        if (QWidget* focus = QApplication::focusWidget()) QMetaObject::invokeMethod(focus, slot);
    });
    return action;
}

}  // namespace

// Whether an input method is composing in the focused widget, followed through the application's
// input-method events.
struct MainMenu::Composition : QObject {
    bool composing = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Sees the events of the whole application. An input method sends its unfinished text as
        // the preedit string, and an empty one when it commits or cancels; losing the focus ends
        // the composition too.
        if (event->type() == QEvent::InputMethod)
            composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        else if (event->type() == QEvent::FocusOut)
            composing = false;
        // The base class answers false, so the event still reaches its receiver.
        return QObject::eventFilter(watched, event);
    }
};

MainMenu::MainMenu(std::function<Configuration()> configuration)
    : configuration_(std::move(configuration)), composition_(std::make_unique<Composition>()) {
    openURL = [](const std::string& url) { QDesktopServices::openUrl(QUrl(q(url))); };
    // Without an application object there is nothing to filter, and composing stays false.
    if (qApp) qApp->installEventFilter(composition_.get());
}

MainMenu::~MainMenu() {
    if (qApp) qApp->removeEventFilter(composition_.get());
}

MainMenu::Built MainMenu::build() {
    Configuration config = configuration_();
    Built built;
    built.menu = new QMenuBar;
    // Kept for openWebsite() and openSupport(), which run after this call; a configuration without
    // help leaves the earlier links in place.
    if (config.help) help_ = config.help;

    QMenu* app = built.menu->addMenu(q(config.appMenuTitle));
    bool first = true;
    // Called before each block of rows, so a separator stands only between blocks, whichever
    // titles are left out.
    auto group = [&] {
        if (!first) app->addSeparator();
        first = false;
    };
    auto call = [](const std::function<void()>& callback) {
        // Holds a reference to the member, not a copy: a callback assigned after build() still
        // takes effect, and an empty one makes the row do nothing.
        return [&callback] {
            if (callback) callback();
        };
    };
    if (config.aboutTitle) {
        group();
        QObject::connect(app->addAction(q(*config.aboutTitle)), &QAction::triggered, app, call(onOpenAbout));
    }
    if (config.settingsTitle) {
        group();
        QAction* settings = app->addAction(q(*config.settingsTitle));
        settings->setShortcut(QKeySequence("Ctrl+,"));
        QObject::connect(settings, &QAction::triggered, app, call(onOpenSettings));
    }
    if (config.updateTitle) {
        group();
        QObject::connect(app->addAction(q(*config.updateTitle)), &QAction::triggered, app, call(onCheckForUpdates));
    }
    if (config.servicesTitle) {
        group();
        built.services = app->addMenu(q(*config.servicesTitle));
    }
    if (config.hideTitles) {
        group();
        QAction* hide = app->addAction(q(config.hideTitles->hide));
        hide->setShortcut(QKeySequence("Ctrl+H"));
        QObject::connect(hide, &QAction::triggered, app, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->isWindow()) w->showMinimized();
        });
        QAction* others = app->addAction(q(config.hideTitles->hideOthers));
        others->setShortcut(QKeySequence("Ctrl+Alt+H"));
        others->setEnabled(false);  // other applications' windows are the window manager's
        app->addAction(q(config.hideTitles->showAll))->setEnabled(false);
    }
    group();
    QAction* quit = app->addAction(q(config.quitTitle));
    if (!config.quitKey.empty()) quit->setShortcut(QKeySequence(q("Ctrl+" + config.quitKey)));
    QObject::connect(quit, &QAction::triggered, app, [] { QApplication::quit(); });

    QMenu* edit = built.menu->addMenu(q(config.edit.title));
    standardRow(*edit, config.edit.undo, QKeySequence::Undo, "undo");
    QAction* redo = standardRow(*edit, config.edit.redo, QKeySequence::UnknownKey, "redo");
    // UnknownKey gave the row no shortcut, so it is set here: a redoKey of "Z" gives Ctrl+Shift+Z,
    // an empty one leaves the row without a key.
    redo->setShortcut(config.edit.redoKey.empty() ? QKeySequence() : QKeySequence(q("Ctrl+Shift+" + config.edit.redoKey)));
    edit->addSeparator();
    standardRow(*edit, config.edit.cut, QKeySequence::Cut, "cut");
    standardRow(*edit, config.edit.copy, QKeySequence::Copy, "copy");
    standardRow(*edit, config.edit.paste, QKeySequence::Paste, "paste");
    standardRow(*edit, config.edit.delete_, QKeySequence::UnknownKey, "del");
    if (config.edit.separatorBeforeSelectAll) edit->addSeparator();
    standardRow(*edit, config.edit.selectAll, QKeySequence::SelectAll, "selectAll");

    if (config.window) {
        built.window = built.menu->addMenu(q(config.window->title));
        QAction* close = built.window->addAction(q(config.window->close));
        close->setShortcut(QKeySequence("Ctrl+W"));
        QObject::connect(close, &QAction::triggered, close, [] {
            if (QWidget* w = QApplication::activeWindow()) w->close();
        });
        if (config.window->quitKeyClosesWindow) {
            // Not shown in the menu: a hidden action would not take its key, so the row lives on
            // the window that install() gives it to.
            built.quitKeyAction = new QAction(q(config.window->close), built.window);
            // The same key as a quitKey of "Q" would give: a configuration should use one of the
            // two, since Qt triggers neither of two actions whose shortcuts clash in one window.
            built.quitKeyAction->setShortcut(QKeySequence("Ctrl+Q"));
            QObject::connect(built.quitKeyAction, &QAction::triggered, built.quitKeyAction, [this] { closeOnQuitKey(); });
        }
        built.window->addSeparator();
        QAction* front = built.window->addAction(q(config.window->bringAllToFront));
        QObject::connect(front, &QAction::triggered, front, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) w->raise();
        });
    }
    if (config.help) {
        built.help = built.menu->addMenu(q(config.help->title));
        QObject::connect(built.help->addAction(q(config.help->websiteTitle)), &QAction::triggered, built.help,
                         [this] { openWebsite(); });
        QObject::connect(built.help->addAction(q(config.help->supportTitle)), &QAction::triggered, built.help,
                         [this] { openSupport(); });
    }
    return built;
}

void MainMenu::install(QWidget& window) {
    Built built = build();
    // The bar comes from build() without a parent; from here on the window deletes it, and with it
    // the menus and their rows.
    built.menu->setParent(&window);
    if (window.layout()) window.layout()->setMenuBar(built.menu);
    if (built.quitKeyAction) window.addAction(built.quitKeyAction);
}

void MainMenu::openWebsite() {
    if (help_ && openURL) openURL(help_->websiteURL);
}

void MainMenu::openSupport() {
    if (help_ && openURL) openURL(help_->supportURL);
}

void MainMenu::closeOnQuitKey() {
    QWidget* window = QApplication::activeWindow();
    if (!window || !closesOnQuitKey(window)) return;
    // While text is being composed the key is left to the input method, as closing now would lose
    // the unfinished text.
    if (composition_->composing) return;
    // close() still lets the window refuse through its close event.
    window->close();
}

}  // namespace varnoli
