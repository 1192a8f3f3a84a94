#include "tebrin/Remote/ui/RemoteSendHUD.h"

#include "Platform/MainQueue.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace varnoli {
namespace {

// The platform's symbols drawn as glyphs of the interface font.
QString glyphFor(const std::string& symbol) {
    if (symbol == "checkmark.circle.fill") return QString::fromUtf8("\u2714");
    if (symbol == "xmark.octagon.fill") return QString::fromUtf8("\u2716");
    return QString();
}

const QColor green(52, 199, 89);
const QColor red(255, 59, 48);

}  // namespace

struct RemoteSendHUD::Parts {
    QPointer<QWidget> panel;
    QPointer<QScreen> anchorScreen;
    QProgressBar* spinner = nullptr;
    QLabel* statusIcon = nullptr;
    QLabel* textLabel = nullptr;
    QTimer* dismissTimer = nullptr;
};

RemoteSendHUD& RemoteSendHUD::shared() {
    static RemoteSendHUD* instance = new RemoteSendHUD();
    return *instance;
}

void RemoteSendHUD::makePanel() {
    if (!parts_) parts_ = std::make_shared<Parts>();
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
    panel->setObjectName("remoteSendHUD");
    panel->setWindowTitle(QCoreApplication::applicationName());
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFocusPolicy(Qt::NoFocus);
    panel->setStyleSheet("#remoteSendHUD { background: palette(window); border-radius: 12px; }");
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    parts_->spinner = new QProgressBar(panel);
    parts_->spinner->setRange(0, 0);  // an endless busy bar
    parts_->spinner->setTextVisible(false);
    parts_->spinner->setFixedSize(18, 18);
    parts_->statusIcon = new QLabel(panel);
    parts_->statusIcon->setFixedSize(18, 18);
    parts_->statusIcon->setAlignment(Qt::AlignCenter);
    QFont iconFont = parts_->statusIcon->font();
    iconFont.setPixelSize(14);
    parts_->statusIcon->setFont(iconFont);
    parts_->textLabel = new QLabel(panel);
    parts_->textLabel->setWordWrap(true);
    parts_->textLabel->setFixedWidth(labelWidth);
    QFont small = parts_->textLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    parts_->textLabel->setFont(small);
    row->addWidget(parts_->spinner, 0, Qt::AlignVCenter);
    row->addWidget(parts_->statusIcon, 0, Qt::AlignVCenter);
    row->addWidget(parts_->textLabel, 1, Qt::AlignVCenter);
    parts_->panel = panel;
    // Closed by the user or the system: forget it and any pending close.
    QObject::connect(panel, &QObject::destroyed, [parts = std::weak_ptr<Parts>(parts_)] {
        if (auto alive = parts.lock()) {
            if (alive->dismissTimer) alive->dismissTimer->stop();
            alive->anchorScreen = nullptr;
        }
    });
}

void RemoteSendHUD::present(const std::string& text, bool busy, const std::optional<std::string>& symbol,
                            const std::optional<QColor>& tint) {
    if (parts_ && parts_->dismissTimer) parts_->dismissTimer->stop();
    if (!parts_ || !parts_->panel) makePanel();
    if (!parts_->anchorScreen) parts_->anchorScreen = ScreenPlacement::screenUnderMouse();
    parts_->textLabel->setText(QString::fromStdString(text));
    parts_->spinner->setVisible(busy);
    parts_->statusIcon->setVisible(!busy);
    if (symbol) parts_->statusIcon->setText(glyphFor(*symbol));
    parts_->statusIcon->setStyleSheet(tint ? QString("color: %1;").arg(tint->name()) : QString());
    resize();
    parts_->panel->show();
    parts_->panel->raise();
}

void RemoteSendHUD::resize() {
    QWidget& panel = *parts_->panel;
    panel.layout()->activate();
    int height = panel.layout()->heightForWidth(width);
    if (height <= 0) height = panel.sizeHint().height();
    panel.setFixedSize(width, height);
    if (QScreen* screen = parts_->anchorScreen) {
        QRect visible = screen->availableGeometry();
        panel.move(visible.center().x() - width / 2 + (visible.width() % 2 == 0 ? 1 : 0), visible.top() + topGap);
    }
}

void RemoteSendHUD::scheduleDismiss(double seconds) {
    if (!parts_ || !parts_->panel) return;
    if (!parts_->dismissTimer) {
        parts_->dismissTimer = new QTimer();
        parts_->dismissTimer->setSingleShot(true);
        QObject::connect(parts_->dismissTimer, &QTimer::timeout, [this] { dismissSilently(); });
    }
    parts_->dismissTimer->start(int(seconds * 1000));
}

void RemoteSendHUD::dismissSilently() {
    if (!parts_) return;
    if (parts_->dismissTimer) parts_->dismissTimer->stop();
    if (QWidget* panel = parts_->panel) {
        parts_->panel = nullptr;
        parts_->anchorScreen = nullptr;
        panel->close();
    }
}

void RemoteSendHUD::showAutomaticOutcome(const RemotePaste::SendOutcome& outcome) {
    if (outcome.kind == RemotePaste::SendOutcome::Kind::ok && outcome.text != "pasted") return showSent();
    dismissSilently();  // pasted already, or a failure that the caller reports itself
}

void RemoteSendHUD::showSending() { present(L10n::localized("remotePaste.hud.sending"), true, std::nullopt, std::nullopt); }

void RemoteSendHUD::showSent() {
    present(L10n::localized("remotePaste.hud.sent"), false, "checkmark.circle.fill", green);
    scheduleDismiss(sentSeconds);
}

void RemoteSendHUD::showFailedToStart() {
    present(L10n::localized("remotePaste.hud.failed"), false, "xmark.octagon.fill", red);
    scheduleDismiss(failedSeconds);
}

void RemoteSendHUD::showFailed(const std::string& reason) {
    present(L10n::localized("remotePaste.hud.failedReason", {reason}), false, "xmark.octagon.fill", red);
    scheduleDismiss(failedSeconds);
}

bool RemoteSendHUD::isVisible() const { return parts_ && parts_->panel && parts_->panel->isVisible(); }
std::string RemoteSendHUD::text() const {
    return parts_ && parts_->panel ? parts_->textLabel->text().toStdString() : std::string();
}
bool RemoteSendHUD::busy() const { return parts_ && parts_->panel && !parts_->spinner->isHidden(); }
QWidget* RemoteSendHUD::panel() const { return parts_ ? parts_->panel.data() : nullptr; }
bool RemoteSendHUD::dismissPending() const { return parts_ && parts_->dismissTimer && parts_->dismissTimer->isActive(); }

namespace RemoteSend {

bool forPaste(const ClipEntry& row, const std::optional<std::string>& frontIdentifier, MainQueue& main) {
    if (!RemotePaste::appliesTo(frontIdentifier, Config::current())) return false;
    bool started = RemotePaste::paste(row, true, [&main](const RemotePaste::SendOutcome& outcome) {
        main.post([outcome] { RemoteSendHUD::shared().showAutomaticOutcome(outcome); });
    });
    if (started) RemoteSendHUD::shared().showSending();
    return started;
}

void fromMenu(const ClipEntry& row, MainQueue& main) {
    RemoteSendHUD& hud = RemoteSendHUD::shared();
    if (row.ephemeral.value_or(false)) return hud.showFailedToStart();
    hud.showSending();
    bool started = RemotePaste::paste(row, false, [&main](const RemotePaste::SendOutcome& outcome) {
        main.post([outcome] {
            if (outcome.kind == RemotePaste::SendOutcome::Kind::ok) RemoteSendHUD::shared().showSent();
            else RemoteSendHUD::shared().showFailed(outcome.text);
        });
    });
    if (!started) hud.showFailedToStart();
}

bool menuOffered(const std::optional<std::string>& frontIdentifier) {
    Config config = Config::current();
    return config.remotePasteMenuEnabled && RemotePaste::isConfigured(config) && !RemotePaste::appliesTo(frontIdentifier, config);
}

}  // namespace RemoteSend
}  // namespace varnoli
