/*
 * Turns an update or install state into texts and buttons and shows them in one window that is
 * reused from state to state. show() stores the state, panelLook() maps it to strings and flags,
 * and apply() copies those into the widgets. Clicks travel back to the owner, which picks the
 * callback from the stored state. The window deletes itself once closed, so the owner drops its
 * pointer on each way out, and a close that the owner starts is marked so that it is not reported
 * as a dismissal.
 */
#include "tebrin/Update/ui/QtInstallerUpdatePanel.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/AppVersion.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

namespace varnoli {
namespace {
using Kind = InstallerUpdatePanel::State::Kind;
QString q(const std::string& text) { return QString::fromStdString(text); }

// Only declared here: QtPanel just holds a pointer, while the window's inline methods need the
// whole QtPanel.
class PanelWindow;

class QtPanel final : public InstallerUpdatePanel {
public:
    ~QtPanel() override;
    void show(const State& state) override;
    void close() override;
    bool isOpen() const override { return window != nullptr; }
    void windowClosedByUser();
    void primaryPressed();
    // The state last passed to show(). The window reads it to decide whether it may close, and
    // primaryPressed() to decide what the button means.
    State state;

private:
    // Null while no window is up. A plain pointer, because after an accepted close Qt deletes the
    // window itself.
    PanelWindow* window = nullptr;
};

class PanelWindow final : public QWidget {
public:
    explicit PanelWindow(QtPanel& owner) : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), owner(owner) {
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedWidth(360);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(16, 16, 16, 16);
        outer->setSpacing(14);
        auto* header = new QHBoxLayout;
        header->setSpacing(12);
        auto* icon = new QLabel;
        icon->setFixedSize(40, 40);
        if (!QApplication::windowIcon().isNull()) icon->setPixmap(QApplication::windowIcon().pixmap(40, 40));
        header->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        title = new QLabel;
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        body = new QLabel;
        body->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(body);
        header->addLayout(texts, 1);
        outer->addLayout(header);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        spinner = new QProgressBar;
        // An empty range makes the bar a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setFixedWidth(16);
        spinner->setTextVisible(false);
        dismiss = new QPushButton;
        primary = new QPushButton;
        dismiss->setObjectName("dismiss");
        primary->setObjectName("primary");
        buttons->addWidget(spinner);
        buttons->addStretch(1);
        buttons->addWidget(dismiss);
        buttons->addWidget(primary);
        outer->addLayout(buttons);
        // A plain owner would name the constructor's parameter here, which the lambda does not
        // capture.
        connect(primary, &QPushButton::clicked, this, [this] { this->owner.primaryPressed(); });
        // Runs through closeEvent(), so the button meets the same refusal and the same report as
        // the window's own close control.
        connect(dismiss, &QPushButton::clicked, this, [this] { QWidget::close(); });
    }

    void apply(const PanelLook& look) {
        setWindowTitle(q(look.title));
        title->setText(q(look.title));
        body->setText(q(look.body));
        primary->setVisible(!look.primary.empty());
        primary->setText(q(look.primary));
        primary->setEnabled(!look.busy);
        dismiss->setText(q(look.dismiss));
        dismiss->setEnabled(look.dismissEnabled);
        primary->setDefault(!look.primary.empty());
        dismiss->setDefault(look.primary.empty());
        spinner->setVisible(look.busy);
        // The width is fixed, so this fits the height to the wrapped text of the new state.
        adjustSize();
        // Placed once per window: a later state does not pull back a window the user has moved.
        if (!anchored) {
            anchored = true;
            QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
            if (!screen) screen = QGuiApplication::primaryScreen();
            if (screen) {
                QRect area = screen->availableGeometry();
                // QRect::right() is the last column inside the area, hence the + 1. On an area
                // from 0 that is 1920 wide, 1919 + 1 - 360 - 16 puts the left edge at 1544 and
                // leaves 16 free on the right.
                move(area.right() + 1 - width() - 16, area.top() + 16);
            }
        }
    }

    // Must come before the owner closes or deletes the window; it lifts the refusal in
    // closeEvent() and silences the report.
    void forget() { closingByOwner = true; }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The user cannot close the window while work is under way, but the owner can.
        if (!closingByOwner && owner.state.kind == Kind::working) {
            event->ignore();
            return;
        }
        event->accept();
        if (!closingByOwner) owner.windowClosedByUser();
    }
    // A plain QWidget has no default-button handling as QDialog does, so Return and Enter are
    // mapped here to the primary button, or to dismiss when the primary is hidden. In the working
    // state that leaves the disabled dismiss button, and the key does nothing.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            QWidget::close();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            QPushButton* target = primary->isVisible() ? primary : dismiss;
            if (target->isEnabled()) target->click();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    QtPanel& owner;
    QLabel* title = nullptr;
    QLabel* body = nullptr;
    QProgressBar* spinner = nullptr;
    QPushButton* primary = nullptr;
    QPushButton* dismiss = nullptr;
    bool anchored = false;
    bool closingByOwner = false;
};

// The owner goes (the program quits): its window goes with it, whatever it shows, and no
// dismissal is reported.
QtPanel::~QtPanel() {
    if (PanelWindow* closing = std::exchange(window, nullptr)) {
        closing->forget();
        // Deleted directly, since a deletion left to the event loop might not run any more while
        // the program quits.
        delete closing;
    }
}

// After a dismissal the pointer is null, so the next state gets a new window, placed afresh.
void QtPanel::show(const State& shown) {
    state = shown;
    if (!window) window = new PanelWindow(*this);
    window->apply(panelLook(state, "Varnoli", AppVersion::current().text));
    window->show();
    window->raise();
}

void QtPanel::close() {
    if (!window) return;
    PanelWindow* closing = window;
    // Cleared before the close, so isOpen() is already false while the window goes.
    window = nullptr;
    closing->forget();
    closing->close();
}

void QtPanel::windowClosedByUser() {
    // Cleared before the callback, so that an onDismiss which calls show() gets a new window and
    // not the one being closed.
    window = nullptr;
    if (onDismiss) onDismiss();
}

// The cases are the kinds for which panelLook() sets a primary text. A new kind with such a button
// needs a case here too, or the default swallows its click.
void QtPanel::primaryPressed() {
    switch (state.kind) {
    case Kind::offer:
    case Kind::updateAvailable:
        if (onInstall) onInstall();
        break;
    case Kind::manualDownload:
        if (onManualDownload) onManualDownload();
        break;
    case Kind::manual:
    case Kind::failed:
        if (onQuit) onQuit();
        break;
    default: break;
    }
}

}  // namespace

PanelLook panelLook(const InstallerUpdatePanel::State& state, const std::string& appName,
                    const std::string& runningVersion) {
    auto text = [](const char* key, std::vector<FormatArg> args = {}) { return L10n::localized(key, args); };
    const bool installer = state.kind == Kind::offer || state.kind == Kind::manual || state.kind == Kind::working ||
                           state.kind == Kind::failed;
    PanelLook look;
    look.title = text(installer ? "installer.title" : "update.title", {appName});
    // The starting value for each kind; closeOnly() replaces it where nothing is left to put off.
    look.dismiss = text("installer.button.later");
    auto closeOnly = [&] { look.dismiss = text("common.close"); };
    switch (state.kind) {
    case Kind::offer:
        look.body = text("installer.body.offer", {state.version});
        look.primary = text("installer.button.install");
        break;
    case Kind::updateAvailable:
        look.body = text("update.body.available", {state.version});
        look.primary = text("update.button.install");
        break;
    case Kind::downloading:
        look.body = text("update.body.downloading", {state.version});
        look.busy = true;
        break;
    case Kind::completed:
        look.title = text("update.title.completed");
        look.body = text("update.body.completed", {runningVersion});
        // Added as a second paragraph: the update itself still counts as completed.
        if (state.cleanupFailed) look.body += "\n\n" + text("update.body.cleanupFailed");
        closeOnly();
        break;
    case Kind::manualDownload:
        look.body = text("update.body.manualDownload", {state.version});
        look.primary = text("update.button.download");
        break;
    case Kind::manual:
        look.body = text("installer.body.manual", {appName});
        look.primary = text("installer.button.quit");
        break;
    case Kind::working:
        look.body = text("installer.body.working");
        look.busy = true;
        look.dismissEnabled = false;
        break;
    case Kind::failed:
        look.body = text("installer.body.failed", {appName});
        look.primary = text("installer.button.quit");
        break;
    case Kind::upToDate:
        look.body = text("update.body.upToDate", {runningVersion});
        closeOnly();
        break;
    case Kind::checkFailed:
        // The failure is the tail of a text key, and the text found under it is then inserted into
        // the sentence.
        look.body = text("update.body.checkFailed", {L10n::localized("update.failure." + state.failure)});
        closeOnly();
        break;
    case Kind::updateFailed:
        look.body = text("update.body.failed");
        closeOnly();
        break;
    case Kind::cleanupFailed:
        look.body = text("update.body.cleanupFailed");
        closeOnly();
        break;
    }
    return look;
}

std::unique_ptr<InstallerUpdatePanel> makeQtInstallerUpdatePanel() { return std::make_unique<QtPanel>(); }

}  // namespace varnoli
