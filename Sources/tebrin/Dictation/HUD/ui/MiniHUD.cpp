/*
 * Drives the recording pill: one half animates and paints the bars, the other places, shows and
 * fades the panel that holds them. Bar changes go through a single ticker, whose tick computes
 * heights and opacities for the current mode and then asks for a repaint. The panel slides and
 * fades through a second animation, so the two run independently. Showing resets the bars before
 * the panel appears; finishing from the waiting phase lets the bars settle first, then fades the
 * panel out.
 */
#include "tebrin/Dictation/HUD/ui/MiniHUD.h"

#include "Platform/ReduceMotion.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/HUD/ui/HUDContentView.h"

#include <QCursor>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace varnoli {

namespace {

constexpr double restHeight = 2, waitHeight = 4, finishHeight = 6;

// The clamp lets callers pass a time before the start or past the end: a negative t gives 0, and
// anything above 1 gives 1.
double easeOut(double t) { return QEasingCurve(QEasingCurve::OutQuad).valueForProgress(std::clamp(t, 0.0, 1.0)); }
double easeInOut(double t) { return QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(std::clamp(t, 0.0, 1.0)); }

// A keyframe value at key times [0, 0.35, 1].
double keyframe(double t, double a, double b, double c) {
    // Both pieces meet at b when t is 0.35. With 0.3, 1, 0.3 and t = 0.5 the second piece gives 1
    // - 0.7 · (0.15 / 0.65), about 0.84.
    if (t <= 0.35) return a + (b - a) * (t / 0.35);
    return b + (c - b) * ((t - 0.35) / 0.65);
}

// The fill's gradient across the pill: dim at the ends, bright in the middle.
double fillAlphaAt(double x) {
    // The bars span x = 14 to 86, so the outermost ones get 0.2 + 0.75 · (0.14 / 0.3) = 0.55, the
    // same on both sides; from 30 to 70 the value stays 0.95.
    const double f = x / MiniHUD::width;
    if (f < 0.3) return 0.2 + (0.95 - 0.2) * (f / 0.3);
    if (f > 0.7) return 0.95 - (0.95 - 0.2) * ((f - 0.7) / 0.3);
    return 0.95;
}

}  // namespace

// ---- Bars ----

MiniHUD::BarsView::BarsView(QWidget* parent) : QWidget(parent), ticker_(new HUDAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(int(MiniHUD::width), int(MiniHUD::height));
    heights_.fill(restHeight);
    opacities_.fill(1);
}

// Each mode eases from what is drawn at this moment, so interrupting one movement with another
// causes no jump. The copies must be taken before the first tick overwrites the drawn values.
void MiniHUD::BarsView::begin(Mode mode) {
    mode_ = mode;
    fromHeights_ = heights_;
    fromOpacities_ = opacities_;
    fromFill_ = fillOpacity_;
    ticker_->start(-1, [this](double seconds) { tick(seconds); });
}

void MiniHUD::BarsView::reset() {
    ticker_->stop();
    mode_ = Mode::still;
    history_.fill(0);
    fillOpacity_ = 1;
    heights_.fill(restHeight);
    opacities_.fill(1);
    update();
}

// Levels enter at the right end and push the oldest out at the left; an empty batch leaves the
// current movement alone.
void MiniHUD::BarsView::push(const std::vector<float>& levels) {
    if (levels.empty()) return;
    for (float level : levels) {
        std::rotate(history_.begin(), history_.begin() + 1, history_.end());
        // Clamping doesn't remove a NaN, so a non-finite level is turned into silence before it
        // can reach a bar height.
        history_.back() = std::isfinite(level) ? std::clamp(double(level), 0.0, 1.0) : 0.0;
    }
    for (int i = 0; i < barCount; ++i) toHeights_[i] = barHeight(history_[i]);
    toOpacities_ = opacities_;
    begin(Mode::tween);
}

void MiniHUD::BarsView::startWait(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    begin(Mode::wait);
}

void MiniHUD::BarsView::startFinish(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    begin(Mode::finish);
}

void MiniHUD::BarsView::tick(double t) {
    switch (mode_) {
    // The tick that completes a tween or a finish still has to repaint, so it only sets the mode
    // to still; the ticker stops on the following tick.
    case Mode::still: ticker_->stop(); return;
    case Mode::tween: {
        const double f = std::min(t / 0.09, 1.0);
        for (int i = 0; i < barCount; ++i) heights_[i] = fromHeights_[i] + (toHeights_[i] - fromHeights_[i]) * f;
        if (f >= 1) mode_ = Mode::still;
        break;
    }
    case Mode::wait: {
        // During the first 0.3 s the bars settle to height 4 and, without reduced motion, opacity
        // 0.3. The crest starts from those same values, so it joins on without a step.
        const double settle = easeOut(t / 0.3);
        for (int i = 0; i < barCount; ++i) {
            heights_[i] = fromHeights_[i] + (waitHeight - fromHeights_[i]) * settle;
            if (!reduceMotion_) opacities_[i] = fromOpacities_[i] + (0.3 - fromOpacities_[i]) * settle;
        }
        if (reduceMotion_) {
            fillOpacity_ = fromFill_ + (0.3 - fromFill_) * settle;
            // The whole fill breathes between 30 % and 55 %, reversing every 1.6 s.
            if (t > 0.3) {
                // The cycle runs from 0 to 2 and is folded back at 1: the fill is at 0.3 when t =
                // 0.3, 0.55 at t = 1.9 and 0.3 again at t = 3.5.
                const double cycle = std::fmod(t - 0.3, 3.2) / 1.6;
                fillOpacity_ = 0.3 + 0.25 * easeInOut(cycle <= 1 ? cycle : 2 - cycle);
            }
            break;
        }
        // A crest of light runs left to right once every 1.25 s: each bar lights for 0.45 s.
        for (int i = 0; i < barCount; ++i) {
            // Bar 18 starts at 0.93 s and goes dark at 1.38 s, before bar 0 lights again at 1.55
            // s, so two crests never overlap.
            const double start = 0.3 + 0.035 * i;
            if (t < start) continue;
            const double phase = std::fmod(t - start, 1.25);
            if (phase >= 0.45) {
                opacities_[i] = 0.3, heights_[i] = waitHeight;
                continue;
            }
            opacities_[i] = keyframe(phase / 0.45, 0.3, 1, 0.3);
            heights_[i] = keyframe(phase / 0.45, waitHeight, 10, waitHeight);
        }
        break;
    }
    case Mode::finish: {
        bool done = true;
        if (reduceMotion_) {
            fillOpacity_ = fromFill_ + (1 - fromFill_) * easeOut(t / 0.15);
            done = t >= 0.15;
        } else {
            for (int i = 0; i < barCount; ++i) {
                // Bars start 8 ms apart from the left. The last begins at 0.144 s and ends at
                // 0.304 s, and the mode stays on finish until every bar has arrived.
                const double f = easeOut((t - i * 0.008) / 0.16);
                opacities_[i] = fromOpacities_[i] + (1 - fromOpacities_[i]) * f;
                heights_[i] = fromHeights_[i] + (finishHeight - fromHeights_[i]) * f;
                done = done && f >= 1;
            }
        }
        if (done) mode_ = Mode::still;
        break;
    }
    }
    update();
}

void MiniHUD::BarsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double mid = MiniHUD::height / 2;
    for (int i = 0; i < barCount; ++i) {
        const double x = barCenterX(i), h = heights_[i];
        painter.setBrush(QColor::fromRgbF(1, 1, 1, float(fillAlphaAt(x) * opacities_[i] * fillOpacity_)));
        painter.drawRoundedRect(QRectF(x - 1, mid - h / 2, 2, h), 1, 1);
    }
}

// ---- The pill ----

MiniHUD::MiniHUD() : self_(std::make_shared<MiniHUD*>(this)) {}

// Delayed steps hold only a weak pointer to this shared slot, and clearing it tells a step that
// has already locked it that the owner is gone.
MiniHUD::~MiniHUD() { *self_ = nullptr; }

std::optional<Rect> MiniHUD::onScreenFrame() const {
    if (phase == Phase::hidden || !panel_ || !panel_->isVisible()) return std::nullopt;
    return ScreenPlacement::frameOf(*panel_);
}

// Only position and opacity are interpolated, starting from the panel's present state; the size
// takes its target value on the first step. Positions are rounded to whole points.
void MiniHUD::animateFrame(const Rect& to, double alpha, int milliseconds, bool easeIn, std::function<void()> done) {
    if (!frameAnimation_) frameAnimation_ = new HUDAnimation(panel_.get());
    const Rect from = ScreenPlacement::frameOf(*panel_);
    const double fromAlpha = panel_->windowOpacity();
    QEasingCurve curve(QEasingCurve::InQuad);
    if (!easeIn) {
        curve = QEasingCurve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.2, 0.9), QPointF(0.3, 1.0), QPointF(1, 1));
    }
    // A 150 ms entry is the reduced-motion one, which only fades and so takes the plain curve.
    if (!easeIn && milliseconds == 150) curve = QEasingCurve(QEasingCurve::OutQuad);
    HUDPanelFactory::Panel* target = panel_.get();
    const double duration = std::max(milliseconds, 1) / 1000.0;
    frameAnimation_->start(duration, [=](double t) {
        const double f = curve.valueForProgress(std::clamp(t / duration, 0.0, 1.0));
        ScreenPlacement::setFrame(*target, {std::round(from.x + (to.x - from.x) * f),
                                            std::round(from.y + (to.y - from.y) * f), to.width, to.height});
        target->setWindowOpacity(fromAlpha + (alpha - fromAlpha) * f);
    }, std::move(done));
}

void MiniHUD::show() {
    if (!panel_) {
        panel_.reset(HUDPanelFactory::makePill("miniHUD"));
        panel_->setWindowTitle("Varnoli level");
        bars_ = new BarsView(panel_->contentView());
        bars_->show();
    }
    ++generation;
    phase = Phase::live;
    bars_->reset();
    QScreen* screen = demoScreen ? demoScreen : ScreenPlacement::screenUnderMouse();
    if (!screen) return;
    const Rect vf = ScreenPlacement::visibleFrame(*screen);
    const Rect resting{std::round(HUDGeometry::midX(vf) - 50), std::round(vf.y + 24), width, height};
    const bool reduceMotion = displayShouldReduceMotion();
    Rect start = resting;
    if (!reduceMotion) start.y -= 8;
    // Frame and opacity must be set before animateFrame, which reads them as its starting point.
    ScreenPlacement::setFrame(*panel_, start);
    panel_->setWindowOpacity(0);
    panel_->orderFrontRegardless();
    animateFrame(resting, 1, reduceMotion ? 150 : 220, false, {});
}

// A repeated call while finishing is ignored, so the settling isn't restarted. From any phase
// other than waiting the pill disappears at once.
void MiniHUD::finish() {
    if (phase == Phase::finishing) return;
    if (phase == Phase::waiting && panel_ && bars_) {
        phase = Phase::finishing;
        const bool reduceMotion = displayShouldReduceMotion();
        bars_->startFinish(reduceMotion);
        const int noted = generation;
        std::weak_ptr<MiniHUD*> weak = self_;
        // The delay covers the bars' settling plus an 80 ms hold: 304 + 80 normally, 150 + 80 with
        // reduced motion.
        QTimer::singleShot(reduceMotion ? 230 : 384, panel_.get(), [weak, noted] {
            auto self = weak.lock();
            if (self && *self) (*self)->fadeOut(noted);
        });
        return;
    }
    dismiss();
}

void MiniHUD::dismiss() {
    phase = Phase::hidden;
    // Raised before the animation stops, so a pending fade or its completion finds a different
    // number and leaves the panel alone.
    ++generation;
    if (frameAnimation_) frameAnimation_->stop();
    if (panel_) panel_->orderOut();
}

void MiniHUD::fadeOut(int noted) {
    if (generation != noted || !panel_) return;
    const bool reduceMotion = displayShouldReduceMotion();
    Rect frame = ScreenPlacement::frameOf(*panel_);
    if (!reduceMotion) frame.y -= 6;
    std::weak_ptr<MiniHUD*> weak = self_;
    animateFrame(frame, 0, reduceMotion ? 150 : 240, true, [weak, noted] {
        auto self = weak.lock();
        // Checked again at the end of the fade, because a new show during it must keep its panel
        // on screen.
        if (!self || !*self || (*self)->generation != noted) return;
        MiniHUD& hud = **self;
        hud.phase = Phase::hidden;
        hud.generation = noted + 1;
        hud.panel_->orderOut();
    });
}

}  // namespace varnoli
