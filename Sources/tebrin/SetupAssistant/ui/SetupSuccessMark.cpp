/*
 * Draws a check mark in a disc, either finished or as a frame of a short pop-in, and plays the
 * sound that goes with success. SetupSuccessMark::show starts a timer-like animation whose value
 * is the elapsed seconds; each change asks for a repaint, and paintEvent turns that value into
 * scale, opacity and tick length through Motion::at. Without a running animation the finished mark
 * is drawn. The sound functions share one static record of the file and the player, while
 * SuccessLine joins a small mark and a label into one accessible text.
 */
#include "tebrin/SetupAssistant/ui/SetupSuccessMark.h"

#include "Platform/ReduceMotion.h"
#include "Platform/SoundPlayer.h"
#include "tebrin/Desktop/ui/DesignParts.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Home/ui/HomeKit.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace varnoli {
namespace {

double clamped01(double value) { return std::clamp(value, 0.0, 1.0); }

// The disc's scale: key frames eased out, then in and out twice.
double scaleAt(double t) {
    // Finds the pair of key times around the moment and eases between their scales. At t = 0.21
    // the moment is 0.5, which lies 0.909 of the way to the first key at 0.55; eased out that is
    // 0.992, so the scale is 0.6 + 0.48 * 0.992, about 1.076.
    const auto& values = SetupSuccessMark::Motion::scales;
    const auto& times = SetupSuccessMark::Motion::keyTimes;
    const double at = clamped01(t / SetupSuccessMark::Motion::duration);
    for (size_t i = 1; i < times.size(); ++i) {
        if (at > times[i] && i + 1 < times.size()) continue;
        const double local = clamped01((at - times[i - 1]) / (times[i] - times[i - 1]));
        const QEasingCurve curve(i == 1 ? QEasingCurve::OutQuad : QEasingCurve::InOutQuad);
        return values[i - 1] + (values[i] - values[i - 1]) * curve.valueForProgress(local);
    }
    return values.back();
}

// The tick's drawing curve: a cubic with control points (0.2, 0.8) and (0.2, 1.0).
double tickCurve(double progress) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1, 1));
    return curve.valueForProgress(clamped01(progress));
}

}  // namespace

SetupSuccessMark::Motion::Frame SetupSuccessMark::Motion::at(double t, bool reduced) {
    // With reduced motion the disc keeps its full size and the tick is complete from the start;
    // just the opacity rises over 0.2 s.
    if (reduced) return {1, clamped01(t / reducedDuration), 1};
    // The disc is opaque after 0.16 s, and the tick runs from 0.12 s to 0.38 s, ending before the
    // scale settles at 0.42 s. Before 0.12 s its progress is negative and clamps to 0.
    return {scaleAt(t), clamped01(t / 0.16), tickCurve((t - 0.12) / 0.26)};
}

SetupSuccessMark::SetupSuccessMark(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    // sizeHint repeats these sides, so a change belongs in both places.
    const int side = kind == Kind::hero ? 88 : 18;
    setFixedSize(side, side);
    // Clicks on the mark go to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

SetupSuccessMark::~SetupSuccessMark() = default;

QSize SetupSuccessMark::sizeHint() const { return kind_ == Kind::hero ? QSize(88, 88) : QSize(18, 18); }

QPainterPath SetupSuccessMark::checkPath() const {
    const double w = width();
    QPainterPath path;
    if (kind_ == Kind::hero) {
        // The tick lies on a grid of 12 units across a 40-pixel square in the middle. With a width
        // of 88, o is 24 and u is 3.33, so it starts at about (32.3, 44.8).
        const double o = (w - 40) / 2, u = 40.0 / 12;
        path.moveTo(o + 2.5 * u, o + 6.25 * u);
        path.lineTo(o + 4.75 * u, o + 8.5 * u);
        path.lineTo(o + 9.5 * u, o + 3.75 * u);
    } else {
        // The same grid across 11 pixels: with a width of 18, o is 3.5 and u is 0.917, which
        // starts the tick at about (5.8, 9.3).
        const double o = (w - 11) / 2, u = (w / 18) * 11 / 12;
        path.moveTo(o + 2.5 * u, o + 6.3 * u);
        path.lineTo(o + 4.8 * u, o + 8.6 * u);
        path.lineTo(o + 9.5 * u, o + 3.6 * u);
    }
    return path;
}

void SetupSuccessMark::show(bool animated) {
    if (moving_) {
        moving_->stop();
        moving_->deleteLater();
        moving_ = nullptr;
    }
    // Not in a shown window: drawn at once.
    const bool onScreen = window() != this && window()->isVisible();
    setVisible(true);
    if (!animated || !onScreen) {
        update();
        return;
    }
    // Read once per run, so that a change of the system setting halfway does not switch curves
    // between frames.
    reduced_ = displayShouldReduceMotion();
    const double total = reduced_ ? Motion::reducedDuration : Motion::duration;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    // Value and duration grow by the same 0.05 s, so the value stays equal to the seconds passed:
    // 0 to 0.47 in 470 ms. Motion::at clamps, so the extra time holds the final frame.
    animation->setEndValue(total + 0.05);
    animation->setDuration(int(std::lround((total + 0.05) * 1000)));
    connect(animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Once done the plain drawing takes over; a newer show has already replaced this animation.
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        if (moving_ != animation) return;
        moving_ = nullptr;
        // This runs inside the animation's own signal, so it must not be deleted on the spot.
        animation->deleteLater();
        update();
    });
    moving_ = animation;
    animation->start();
}

void SetupSuccessMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The defaults of Frame are all 1, which is the finished mark.
    Motion::Frame frame;
    if (moving_) frame = Motion::at(moving_->currentValue().toDouble(), reduced_);
    const bool hero = kind_ == Kind::hero;
    const QRectF bounds(rect());
    // Moving the centre to the origin and back makes the disc grow from its middle and not from
    // its corner.
    painter.translate(bounds.center());
    painter.scale(frame.scale, frame.scale);
    painter.translate(-bounds.center());
    painter.setOpacity(frame.opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush((hero ? OnboardingColor::tint() : OnboardingColor::brand()).resolve(*this));
    painter.drawEllipse(bounds);
    if (frame.strokeEnd <= 0) return;
    QPainterPath tick = checkPath();
    if (frame.strokeEnd < 1) {
        // Only the first part of the tick's length.
        QPainterPath part;
        // Length is used because the two strokes differ: the big tick is about 33 pixels long with
        // its corner at 10.6, so at one half it ends 5.9 pixels past the corner. The 24 short
        // lines follow it round that corner.
        const double length = tick.length() * frame.strokeEnd;
        part.moveTo(tick.pointAtPercent(0));
        const int steps = 24;
        for (int i = 1; i <= steps; ++i) part.lineTo(tick.pointAtPercent(tick.percentAtLength(length * i / steps)));
        tick = part;
    }
    QPen pen(hero ? OnboardingColor::ink().resolve(*this) : QColor(Qt::white), hero ? 3.4 : 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
}

// ---- the sound ----

namespace {

struct SuccessCue {
    std::shared_ptr<SoundPlayer> player;
    // Kept apart from `file`, so that a failed search is remembered too and the warning is logged
    // once.
    bool looked = false;
    std::optional<std::filesystem::path> file;
};

SuccessCue& successCue() {
    static SuccessCue cue;
    return cue;
}

}  // namespace

std::optional<std::filesystem::path> SetupSuccessSound::cue() {
    SuccessCue& cue = successCue();
    if (!cue.looked) {
        cue.looked = true;
        const auto file = soundsFolder() / "setup-success.wav";
        std::error_code error;
        // A file of 44 bytes or fewer counts as missing. file_size returns a huge number when it
        // fails, hence the check of `error` after it.
        if (std::filesystem::is_regular_file(file, error) && std::filesystem::file_size(file, error) > 44 && !error)
            cue.file = file;
        else
            appLog().log(LogLevel::warn, "setup assistant: the sound setup-success.wav is missing — success is silent");
    }
    return cue.file;
}

void SetupSuccessSound::play(bool soundsOn) {
    if (!soundsOn) return;
    const auto file = cue();
    if (!file) return;
    SuccessCue& state = successCue();
    // Made at the first sound that can really play; if none could be made, the next call tries
    // again.
    if (!state.player) state.player = makePulseSoundPlayer();
    if (!state.player) return;
    // Stopping first lets a second success restart the cue.
    state.player->stop();
    state.player->play(*file);
}

// Giving null makes the next play create the default player again.
void SetupSuccessSound::usePlayer(std::shared_ptr<SoundPlayer> player) { successCue().player = std::move(player); }

// ---- SuccessLine ----

SuccessLine::SuccessLine(const QString& text, double size, QWidget* parent) : QWidget(parent) {
    // Mark and label start without a parent; adding them to the layout below makes this line their
    // owner.
    mark_ = new SetupSuccessMark(SetupSuccessMark::Kind::inlineMark);
    text_ = HomeKit::plainLabel(text, HomeKit::font(size, QFont::Medium), nullptr);
    HomeKit::setTextColor(*text_, OnboardingColor::text(), this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(mark_, 0, Qt::AlignVCenter);
    layout->addWidget(text_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    DesignParts::readAsOne(this, text, QAccessible::StaticText);
}

// The accessible name was fixed from the first text, so it has to change along with the label.
void SuccessLine::setText(const QString& text) {
    text_->setText(text);
    setAccessibleName(text);
}

}  // namespace varnoli
