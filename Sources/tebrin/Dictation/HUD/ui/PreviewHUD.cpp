/*
 * Runs the listening panel: the window is made on first use and kept, while its content view is
 * rebuilt when the scale changes. Transcript, settled count, status and context are stored here,
 * so a new view can be filled from them. place() picks the screen and frame, and the frame's width
 * gives the text width by which renderTail() cuts the transcript to its last two lines. Drags and
 * resizes by the user come back through the view's callbacks, are pulled on screen and then
 * reported. Callbacks and timers hold a weak pointer to self_, whose content turns null when the
 * object dies.
 */
#include "tebrin/Dictation/HUD/ui/PreviewHUD.h"

#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/HUD/ui/HUDContentView.h"
#include "tebrin/Dictation/HUD/ui/ListeningHUDLayout.h"
#include "tebrin/Dictation/HUD/ui/ListeningHUDView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <climits>
#include <cmath>

namespace varnoli {

using HUDGeometry::scaled;

namespace {

// Working in code points keeps a cut from splitting a UTF-8 sequence or a surrogate pair.
std::u32string toU32(const std::string& text) { return QString::fromStdString(text).toStdU32String(); }
std::string toUtf8(const std::u32string& text) { return QString::fromStdU32String(text).toStdString(); }

}  // namespace

PreviewHUD::PreviewHUD() : self_(std::make_shared<PreviewHUD*>(this)) {}

// Nulled before the members go, so a callback that reaches the shared slot during destruction
// finds null instead of a dying object.
PreviewHUD::~PreviewHUD() { *self_ = nullptr; }

bool PreviewHUD::isVisible() const { return panel_ && panel_->isVisible(); }

void PreviewHUD::setAppearance(const Appearance& appearance) {
    // Compared before the assignment overwrites the old value. Without a panel the new value waits
    // for ensurePanel().
    const bool changed = !(appearance == appearance_);
    appearance_ = appearance;
    if (!changed || !panel_) return;
    applyAppearance();
    if (panel_->isVisible()) place();
}

void PreviewHUD::setContext(const ListeningHUDContext& context) {
    context_ = context;
    if (content_ && !(content_->context == context)) {
        content_->context = context;
        content_->applyContext();
    }
}

void PreviewHUD::cancelNoticeDismissal() {
    if (warningDismiss_) warningDismiss_->stop();
}

void PreviewHUD::show() {
    cancelNoticeDismissal();
    ensurePanel();
    currentText_.clear();
    currentSettled_ = 0;
    setContext(context_);
    applyStatus(Status{});
    renderTail();
    place();
    panel_->orderFrontRegardless();
}

void PreviewHUD::update(const std::string& text, int settled) {
    // Text arriving while the panel is hidden is dropped, not kept for the next show(), which
    // starts from an empty text.
    if (!isVisible()) return;
    currentText_ = text;
    currentSettled_ = settled;
    renderTail();
}

void PreviewHUD::showProcessing() {
    if (isVisible()) applyStatus(Status{Status::Kind::processing, {}});
}

void PreviewHUD::showWorking(const std::string& note) {
    if (isVisible()) applyStatus(Status{Status::Kind::working, note});
}

void PreviewHUD::showNotice(const std::string& text, HUDMessageTone tone, double seconds) {
    ensurePanel();
    currentText_.clear();
    currentSettled_ = INT_MAX;
    Status status;
    switch (tone) {
    case HUDMessageTone::working: status = {Status::Kind::working, text}; break;
    case HUDMessageTone::label:
    case HUDMessageTone::success: status = {Status::Kind::done, text}; break;
    case HUDMessageTone::warning: status = {Status::Kind::warning, text}; break;
    }
    applyStatus(status);
    renderTail();
    place();
    panel_->orderFrontRegardless();
    if (!warningDismiss_) {
        warningDismiss_ = std::make_unique<QTimer>();
        warningDismiss_->setSingleShot(true);
    }
    warningDismiss_->stop();
    // Drops the previous notice's handler. The timer is reused, and old connections would
    // otherwise pile up and fire with their own status.
    warningDismiss_->disconnect();
    std::weak_ptr<PreviewHUD*> weak = self_;
    QObject::connect(warningDismiss_.get(), &QTimer::timeout, [weak, status] {
        auto self = weak.lock();
        if (!self || !*self) return;
        // A status changed meanwhile (a new recording) keeps the panel up.
        if ((*self)->status_ == status) (*self)->hide();
    });
    // 2.5 seconds become 2500 ms; a negative time counts as 0 and fires on a following turn of the
    // event loop.
    warningDismiss_->start(int(std::max(seconds, 0.0) * 1000));
}

void PreviewHUD::applyStatus(const Status& status) {
    // Stored even without a view, since applyAppearance() hands status_ to the view it builds.
    status_ = status;
    if (content_) content_->apply(status);
}

void PreviewHUD::hide() {
    cancelNoticeDismissal();
    if (!isVisible()) return;
    if (panel_->geometry().contains(QCursor::pos()) && content_) content_->setCursor(Qt::ArrowCursor);
    panel_->orderOut();
}

void PreviewHUD::ensurePanel() {
    if (panel_) return;
    const double s = metrics_.scale;
    panel_.reset(HUDPanelFactory::makePanel({scaled(560, s), scaled(86, s)}, false));
    panel_->setObjectName("listeningPanel");
    // The window system's name of the panel (it has no title bar to show it).
    panel_->setWindowTitle("Varnoli listening");
    applyAppearance();
    // A screen that changes size under a visible panel (another resolution, a display unplugged)
    // places it again inside what is left.
    std::weak_ptr<PreviewHUD*> weak = self_;
    auto replace = [weak] {
        auto self = weak.lock();
        if (self && *self && (*self)->isVisible()) (*self)->place();
    };
    // The panel is the context object, so these connections end with it.
    for (QScreen* each : QGuiApplication::screens())
        QObject::connect(each, &QScreen::availableGeometryChanged, panel_.get(), replace);
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, panel_.get(), replace);
}

void PreviewHUD::applyAppearance() {
    panel_->setWindowOpacity(1);
    panel_->setHasShadow(appearance_.style.shadow);
    // A view is built for one scale, so at an unchanged scale the existing one stays. On the first
    // call there is no view yet, and one is built even if the two scales are equal.
    if (content_ && appearance_.scale == metrics_.scale) return;
    metrics_.scale = appearance_.scale;
    auto* face = new ListeningHUDView(metrics_.scale);
    face->context = context_;
    face->applyContext();
    std::weak_ptr<PreviewHUD*> weak = self_;
    // Wraps an action as a callback that takes whatever arguments the view passes and does nothing
    // once the PreviewHUD is gone. A call of onResizing(600) ends up as action(hud, 600).
    auto with = [weak](auto action) {
        return [weak, action](auto... args) {
            auto self = weak.lock();
            if (self && *self) action(**self, args...);
        };
    };
    face->onCancel = with([](PreviewHUD& hud) {
        if (hud.onCancel) hud.onCancel();
    });
    face->onStop = with([](PreviewHUD& hud) {
        if (hud.onStop) hud.onStop();
    });
    face->onDragEnded = with([](PreviewHUD& hud) { hud.settleAfterMove(); });
    face->onResizing = with([](PreviewHUD& hud, double width) {
        hud.setTextWidthFromPanel(width);
        hud.renderTail();
    });
    face->onResizeEnded = with([](PreviewHUD& hud) { hud.settleAfterResize(); });
    content_ = face;
    panel_->setContentView(face);
    panel_->setCornerRadius(scaled(22, metrics_.scale));
    face->apply(status_);
    renderTail();
}

void PreviewHUD::setTextWidthFromPanel(double panelWidth) {
    textWidth_ = PreviewHUDGeometry::textWidth(panelWidth, metrics_.scale);
    if (content_) content_->setLiveTextWidth(textWidth_);
}

void PreviewHUD::place() {
    const double s = metrics_.scale;
    const HUDPoint pointer = pointerLocation();
    std::optional<Rect> caret;
    if (appearance_.position == Position::nearCaret && caretProbe) caret = caretProbe();
    QScreen* chosen = screen(appearance_, pointer, caret);
    if (!chosen) return;
    const Rect vf = ScreenPlacement::visibleFrame(*chosen);
    const HUDSize box = size(appearance_, vf, metrics_);
    const double twoLines = ListeningHUDLayout::twoLineHeight(s);
    if (content_) {
        content_->limits.min = {scaled(240, s), std::max(ListeningHUDLayout::minBoxHeight(s), twoLines)};
        // On a visible frame of 1920 by 1040 the largest size is 1200 by 500; on one of 1000 by
        // 480 it is the frame itself.
        content_->limits.max = {std::min(vf.width, 1200.0), std::min(vf.height, 500.0)};
    }
    setTextWidthFromPanel(box.width);
    renderTail();
    const HUDPoint origin = PreviewHUDGeometry::placedOrigin(appearance_, box, vf, pointer, caret, s);
    ScreenPlacement::setFrame(*panel_, {origin.x, origin.y, box.width, box.height});
}

// The panel pulled back inside the visible frame of the screen it was left on (its own frame when
// it is on none); its settled frame.
Rect PreviewHUD::keepOnScreen(QWidget& panel) {
    const Rect frame = ScreenPlacement::frameOf(panel);
    Appearance custom;
    custom.position = Position::custom;
    custom.custom = HUDPoint{frame.x, frame.y};
    // The panel's centre is passed where the pointer would go. If no screen is found, the panel is
    // clamped to its own frame.
    QScreen* chosen = screen(custom, {frame.x + frame.width / 2, frame.y + frame.height / 2}, std::nullopt);
    const Rect vf = chosen ? ScreenPlacement::visibleFrame(*chosen) : frame;
    const HUDPoint o = clamp({frame.x, frame.y}, {frame.width, frame.height}, vf);
    if (o.x != frame.x || o.y != frame.y) ScreenPlacement::setFrame(panel, {o.x, o.y, frame.width, frame.height});
    return {o.x, o.y, frame.width, frame.height};
}

void PreviewHUD::settleAfterMove() {
    if (!panel_) return;
    const Rect settled = keepOnScreen(*panel_);
    if (onMoved) onMoved({settled.x, settled.y});
}

void PreviewHUD::settleAfterResize() {
    if (!panel_) return;
    keepOnScreen(*panel_);
    const Rect settled = ScreenPlacement::frameOf(*panel_);
    setTextWidthFromPanel(settled.width);
    renderTail();
    if (onResized) onResized({settled.width, settled.height}, {settled.x, settled.y});
}

std::u32string PreviewHUD::fittedTail(const std::u32string& text, double width, double scale, bool trailer) {
    const auto attributes = ListeningHUDLayout::textAttributes(scale);
    const double limit = scaled(5, scale) + std::ceil(ListeningHUDLayout::twoLineTextHeight(scale)) + 1;
    const double trailerWidth = trailer ? ListeningHUDView::orbWidth(scale) : 0;
    auto fits = [&](const std::u32string& candidate) {
        return limit >= std::ceil(ListeningHUDLayout::textHeight(QString::fromStdU32String(candidate), width, attributes,
                                                                  trailerWidth));
    };
    // Two lines hold no more characters than their width over the narrowest advance allows.
    const double narrowest = std::max(1.0, attributes.font.pixelSize() * 0.2);
    // At a font of 15 pixels the narrowest advance is taken as 3, so a width of 560 gives
    // ceil(1120 / 3) + 4 = 378 characters as the bound. The floor of 1 also covers a font sized in
    // points, whose pixelSize() is -1.
    const size_t longest = size_t(std::ceil(2 * width / narrowest)) + 4;
    return PreviewHUDGeometry::tail(text, width, fits, longest);
}

void PreviewHUD::renderTail() {
    if (!content_) return;
    const std::u32string full = toU32(currentText_);
    // A trailer takes room from the text, so callers apply a new status to the view before they
    // render the tail.
    const std::u32string shown = fittedTail(full, textWidth_, metrics_.scale, content_->trailer().has_value());
    const int n = PreviewHUDGeometry::settledCount(shown, full, currentSettled_);
    content_->setText(toUtf8(shown), n);
}

}  // namespace varnoli
