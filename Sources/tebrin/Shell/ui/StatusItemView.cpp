#include "tebrin/Shell/ui/StatusItemView.h"

#include "tebrin/Dictation/HUD/ui/MenuBarIcon.h"
#include "tebrin/Shell/StatusItemController.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <map>

namespace varnoli {
namespace {

// The glyph's colour follows the panel the icon sits on, not the program's appearance: dark on a
// light panel, light on a dark one. The tray draws the panel behind its icons, so the panel's
// colour is read off the screen along the bottom edge of the icon, below the glyph. Where the
// screen has no such place (no icon embedded yet, a tray that shows the icon itself), the
// desktop's own palette decides.
QColor panelInk(const QSystemTrayIcon& tray) {
    const QRect place = tray.geometry();
    QScreen* screen = place.isEmpty() ? nullptr : QGuiApplication::screenAt(place.center());
    const QPoint corner = screen ? place.bottomLeft() - screen->geometry().topLeft() : QPoint();
    const QImage edge = screen ? screen->grabWindow(0, corner.x(), corner.y(), place.width(), 1).toImage() : QImage();
    if (edge.isNull() || edge.width() < 1) return QApplication::style()->standardPalette().color(QPalette::WindowText);
    int64_t lightness = 0;
    for (int x = 0; x < edge.width(); ++x) lightness += qGray(edge.pixel(x, 0));
    const bool lightPanel = lightness / edge.width() >= 128;
    return lightPanel ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xF2, 0xF2, 0xF5);
}

// The named system symbols of the menu's rows, each as the nearest icon of the freedesktop naming
// standard, which every icon theme of the desktop provides under the same name.
QString themeIconName(const std::string& symbol) {
    static const std::map<std::string, QString> names{
        {"exclamationmark.icloud", "network-error"},
        {"person.crop.circle.badge.exclamationmark", "avatar-default"},
        {"speaker.slash", "audio-volume-muted"},
    };
    const auto found = names.find(symbol);
    return found == names.end() ? QString() : found->second;
}

// The symbol's icon in the desktop's icon theme; a null icon (no picture) when the theme has none.
QIcon symbolIcon(const std::string& symbol) {
    const QString name = themeIconName(symbol);
    return !name.isEmpty() && QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : QIcon();
}

// A bare X session names no icon theme, or only hicolor, which holds no status icons; so does a
// platform without a desktop, which also names no folder to look in. The symbols then come from
// Adwaita, which the install script puts in place, found in the system's data folders.
void useIconThemeOfSymbols() {
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != "hicolor") return;
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons", QStandardPaths::LocateDirectory))
        if (!paths.contains(folder)) paths.append(folder);
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName("Adwaita");
}

void addRows(QMenu& menu, const std::vector<StatusMenuRow>& rows, std::vector<QMenu*>& submenus) {
    for (const auto& row : rows) {
        if (!row.visible) continue;
        if (row.isSeparator()) {
            menu.addSeparator();
            continue;
        }
        if (row.kind == StatusMenuRow::Kind::submenu) {
            QMenu* submenu = menu.addMenu(QString::fromStdString(row.title));
            submenu->setObjectName(QString::fromStdString(row.id));
            submenu->menuAction()->setObjectName(QString::fromStdString(row.id));
            submenu->menuAction()->setIcon(symbolIcon(row.symbol));
            submenus.push_back(submenu);
            addRows(*submenu, row.submenu, submenus);
            continue;
        }
        // The shortcut is only shown: the global hotkey, not the menu, answers the keys.
        QString title = QString::fromStdString(row.title);
        if (!row.shortcut.empty()) title += "\t" + QString::fromStdString(row.shortcut);
        QAction* action = menu.addAction(title);
        action->setObjectName(QString::fromStdString(row.id));
        action->setEnabled(row.enabled && row.kind != StatusMenuRow::Kind::label);
        action->setCheckable(row.checkable);
        action->setChecked(row.checked);
        action->setToolTip(QString::fromStdString(row.toolTip));
        action->setIcon(symbolIcon(row.symbol));
        // A copy: the row may be gone by the time the menu delivers the click.
        if (row.action) QObject::connect(action, &QAction::triggered, action, [run = row.action] { run(); });
    }
}

}  // namespace

struct StatusItemView::Impl {
    StatusItemController& controller;
    QMenu menu;
    QSystemTrayIcon tray;
    bool rebuildPending = false;
    std::vector<QMenu*> submenus;  // clear() leaves them behind: deleted with each rebuild

    explicit Impl(StatusItemController& c) : controller(c) {}

    void rebuild() {
        rebuildPending = false;
        menu.clear();
        for (QMenu* submenu : submenus) submenu->deleteLater();
        submenus.clear();
        addRows(menu, controller.menu().rows, submenus);
        redrawIcon();
        tray.setToolTip(QString::fromStdString(controller.toolTip()));
        tray.setVisible(controller.visible());
    }
    void redrawIcon() {
        const auto state = controller.iconState() == StatusItemController::IconState::warning ? MenuBarIcon::State::warning
                                                                                              : MenuBarIcon::State::idle;
        tray.setIcon(MenuBarIcon::icon(state, MenuBarIcon::style(controller.iconStyleDrawn()), panelInk(tray)));
    }
    // Changes may come from inside a row's click: the menu is rebuilt once the click has returned,
    // unless a rebuild ran meanwhile (the one as the menu opens): building an open menu again
    // resizes it row by row on the screen.
    void scheduleRebuild() {
        if (rebuildPending) return;
        rebuildPending = true;
        QTimer::singleShot(0, &menu, [this] {
            if (rebuildPending) rebuild();
        });
    }
};

StatusItemView::StatusItemView(StatusItemController& controller) : impl_(std::make_unique<Impl>(controller)) {
    Impl* impl = impl_.get();
    useIconThemeOfSymbols();
    impl->menu.setObjectName("statusMenu");
    controller.onChanged = [impl] { impl->scheduleRebuild(); };
    QObject::connect(&impl->menu, &QMenu::aboutToShow, &impl->menu, [impl] {
        // Alt+click belongs to many window managers, and Alt pressed in an open menu closes it:
        // Shift held as the menu opens shows the Alt-only rows too.
        const auto held = QGuiApplication::queryKeyboardModifiers();
        impl->controller.menuWillShow(held & (Qt::AltModifier | Qt::ShiftModifier));
        impl->rebuild();
        if (impl->controller.onMenuOpenChanged) impl->controller.onMenuOpenChanged(true);
    });
    QObject::connect(&impl->menu, &QMenu::aboutToHide, &impl->menu, [impl] {
        if (impl->controller.onMenuOpenChanged) impl->controller.onMenuOpenChanged(false);
    });
    impl->tray.setContextMenu(&impl->menu);
    // A left click opens the same menu, as the status item does.
    QObject::connect(&impl->tray, &QSystemTrayIcon::activated, &impl->menu, [impl](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) impl->menu.popup(QCursor::pos());
    });
    impl->rebuild();
    // The tray places the icon some time after it is shown, and paints the panel around it: the
    // place is looked for four times a second for half a minute, and once it is there the glyph is
    // drawn again four times in a second, so that it follows the panel as painted.
    auto* placed = new QTimer(&impl->menu);
    QObject::connect(placed, &QTimer::timeout, placed, [impl, placed, tries = 0, drawn = 0]() mutable {
        if (!impl->tray.geometry().isEmpty()) {
            impl->redrawIcon();
            ++drawn;
        }
        if (++tries >= 120 || drawn >= 4) placed->deleteLater();
    });
    placed->start(250);
}

StatusItemView::~StatusItemView() {
    impl_->controller.onChanged = nullptr;
    impl_->tray.hide();
}

bool StatusItemView::trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }
QMenu& StatusItemView::menu() { return impl_->menu; }
QSystemTrayIcon& StatusItemView::trayIcon() { return impl_->tray; }

void scheduleOnMainThreadAfter(double seconds, std::function<void()> work) {
    QTimer::singleShot(std::chrono::milliseconds(int64_t(seconds * 1000)), qApp, std::move(work));
}

}  // namespace varnoli
