/*
 * Draws the assistant's cards, choice cards and window background, and builds tags, titles and
 * stacked cards for its pages. Colours stay as light and dark pairs that are resolved while
 * painting, or through followLook where a box takes a plain colour, so a change of look needs no
 * rebuild. A press on a choice card only reports to the owner; the owner answers with setChosen,
 * which updates outline, radio mark and accessible value together. The builders return widgets
 * without a parent, for the caller to place.
 */
#include "tebrin/SetupAssistant/ui/OnboardingCards.h"

#include "Platform/ReduceMotion.h"
#include "tebrin/Desktop/ui/DesignParts.h"
#include "tebrin/Home/ui/HomeKit.h"
#include "tebrin/SetupAssistant/ui/FittingLabel.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace varnoli {
namespace {

QHBoxLayout* rowLayout(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// ---- OnboardingCard ----

OnboardingCard::OnboardingCard(double radius, QWidget* parent)
    : WizardBox(std::nullopt, std::nullopt, radius, parent), outline_(OnboardingColor::edge()) {
    setStrokeWidth(0.5);
}

void OnboardingCard::setOutline(const DynamicColor& color, double width) {
    outline_ = color;
    setStrokeWidth(width);
}

void OnboardingCard::setLip(double lip) {
    lip_ = lip;
    update();
}

// The quarter-point inset keeps a 0.5 outline, which is centred on the edge, inside the view. A
// 100 x 50 view with lip 2 gives a card of 99.5 x 47.5 at 0.25: with its outline it ends at 48,
// and the lip below reaches 49.75.
QRectF OnboardingCard::cardRect(const QSizeF& size, double lip) {
    return {0.25, 0.25, size.width() - 0.5, size.height() - lip - 0.5};
}

void OnboardingCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect(QSizeF(size()), lip_);
    painter.setPen(Qt::NoPen);
    // The lip is the same shape moved down and must be painted first, so that the card covers all
    // but its lowest strip.
    if (lip_ > 0) {
        painter.setBrush(OnboardingColor::under().resolve(*this));
        painter.drawRoundedRect(card.translated(0, lip_), radius(), radius());
    }
    // The card's colours follow the look of the window it is in, unless the owner set a fill.
    painter.setBrush(fill().value_or(OnboardingColor::card().resolve(*this)));
    painter.setPen(QPen(outline_.resolve(*this), strokeWidth()));
    painter.drawRoundedRect(card, radius(), radius());
}

// ---- RadioDot ----

RadioDot::RadioDot(QWidget* parent) : QWidget(parent) { setFixedSize(16, 18); }

void RadioDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 2, 16, 16);
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(OnboardingColor::brand().resolve(*this));
        painter.drawEllipse(circle);
        painter.setBrush(OnboardingColor::card().resolve(*this));
        // Five points off each side of the 16-point disc leave a hole of 6 in the card colour.
        painter.drawEllipse(circle.adjusted(5, 5, -5, -5));
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(OnboardingColor::edge().resolve(*this), 1.5));
        // Half of the 1.5 pen is taken off each side, so the ring's outer edge is as wide as the
        // filled disc.
        painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

// ---- ConsentChoiceView ----

ConsentChoiceView::ConsentChoiceView(const QString& title, const QString& detail, double width, QWidget* parent)
    : OnboardingCard(10, parent) {
    auto* titleLabel = HomeKit::plainLabel(title, HomeKit::font(14, QFont::DemiBold), nullptr);
    HomeKit::setTextColor(*titleLabel, OnboardingColor::text(), this);
    // The 58 is what the rest of the row takes: insets of 16 and 16, the radio mark's 16 and the
    // gap of 10. A card 400 wide leaves 342 for the detail.
    auto* detailLabel = new FittingLabel(12, 10.5, QFont::Normal, OnboardingColor::secondary(), width - 58, 2, 11,
                                         Qt::AlignLeft);
    detailLabel->setText(detail);
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(2);
    columnLayout->addWidget(titleLabel);
    columnLayout->addWidget(detailLabel);
    radio_ = new RadioDot;
    auto* row = new QWidget;
    auto* layout = rowLayout(row, 10);
    layout->addWidget(radio_, 0, Qt::AlignTop);
    layout->addWidget(column, 1, Qt::AlignTop);
    wrap(row, QMargins(16, 14, 16, 16));
    setFixedWidth(int(std::lround(width)));
    setCursor(Qt::PointingHandCursor);
    DesignParts::readAsOne(this, title, QAccessible::RadioButton);
    // Comes last because it needs radio_ and sets the value of the element that readAsOne has just
    // described.
    render();
}

// Does not call onSelect, so the owner can call it from inside onSelect without a loop.
void ConsentChoiceView::setChosen(bool chosen) {
    chosen_ = chosen;
    render();
}

void ConsentChoiceView::render() {
    if (chosen_) setOutline(OnboardingColor::brand(), 2);
    else setOutline(OnboardingColor::edge(), 0.5);
    radio_->on = chosen_;
    // `on` is a plain field, so the dot repaints only when asked.
    radio_->update();
    DesignParts::setAccessibleValue(this, chosen_ ? "1" : "0");
}

// Selects on the press, not the release, and leaves chosen_ alone: without an answer from the
// owner the card looks as before.
void ConsentChoiceView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (onSelect) onSelect();
}

// ---- root and page ----

WizardRootView::WizardRootView(QWidget* parent) : QWidget(parent) {}

void WizardRootView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), OnboardingColor::window().resolve(*this));
}

OnboardingPageView::OnboardingPageView(QWidget* parent) : QWidget(parent) {}

// ---- builders ----

WizardBox* wizardCard(const std::vector<QWidget*>& views, double width, double spacing, QMargins inset) {
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(std::lround(spacing)));
    // Left alignment keeps each view at its own width instead of stretching it across the card.
    for (QWidget* view : views) layout->addWidget(view, 0, Qt::AlignLeft);
    auto* card = new OnboardingCard(10);
    card->wrap(stack, inset);
    card->setFixedWidth(int(std::lround(width)));
    return card;
}

QWidget* wizardTag(const QString& text, bool strong) {
    auto* box = new WizardBox(std::nullopt, std::nullopt, 9);
    auto* label = HomeKit::plainLabel(text, HomeKit::font(11, QFont::Medium), nullptr);
    // setFill takes a colour already resolved for one look, so followLook has to set it again when
    // the look changes.
    followLook(*box, "fill", [box, strong] { box->setFill((strong ? OnboardingColor::tint() : OnboardingColor::well()).resolve(*box)); });
    HomeKit::setTextColor(*label, strong ? OnboardingColor::ink() : OnboardingColor::secondary(), box);
    box->wrap(label, QMargins(8, 2, 8, 2));
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

QWidget* titleWithTag(const QString& title, const std::optional<QString>& tag, bool strong, double size, double width) {
    QWidget* tagView = tag ? wizardTag(*tag, strong) : nullptr;
    // The title gets what the tag and the 8-point gap leave: of a width of 300, a tag 61 wide
    // leaves 231.
    const double titleWidth = tagView ? width - std::ceil(tagView->sizeHint().width()) - 8 : width;
    auto* label = HomeKit::plainLabel(title, HomeKit::font(size, WizardStyle::emphasis), nullptr);
    label->setWordWrap(true);
    label->setFixedWidth(int(std::lround(titleWidth)));
    HomeKit::setTextColor(*label, OnboardingColor::text());
    auto* row = new QWidget;
    auto* layout = rowLayout(row, 8);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    if (tagView) layout->addWidget(tagView, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

void onboardingFadeIn(QWidget* view, bool animated, double delay) {
    view->show();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!animated || displayShouldReduceMotion()) {
        // An effect left by an earlier fade may still hold the view transparent, so it is set to
        // full opacity rather than ignored.
        if (effect) effect->setOpacity(1);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    // Hidden at once, not when the timer fires; otherwise the view would be seen at full opacity
    // during the delay.
    effect->setOpacity(0);
    // The view is the timer's context, so the call is dropped if the view goes first. The effect
    // can go earlier, when the view is given another one, hence the guarded pointer.
    QPointer<QGraphicsOpacityEffect> held(effect);
    QTimer::singleShot(int(std::lround(delay * 1000)), view, [held] {
        if (!held) return;
        auto* animation = new QPropertyAnimation(held, "opacity", held);
        animation->setDuration(220);
        // No start value is set, so the animation begins from the opacity the effect has at that
        // moment.
        animation->setEndValue(1.0);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

}  // namespace varnoli
