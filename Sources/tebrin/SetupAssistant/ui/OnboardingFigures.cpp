/*
 * Builds the small illustrations of the assistant's pages out of cards, labels and painted
 * symbols, and can make a whole figure clickable. Each card is put together as a column of parts,
 * wrapped at a fixed width and described to assistive technologies as one picture. The microphone
 * figure and the symbols can change after they are built, while the welcome figure is set when it
 * is made. The clickable wrapper takes the mouse away from the figure's parts while it has an
 * action and is enabled, and runs the action on release.
 */
#include "tebrin/SetupAssistant/ui/OnboardingFigures.h"

#include "Platform/AppBundle.h"
#include "tebrin/Desktop/ui/DesignParts.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Home/ui/HomeKit.h"
#include "tebrin/Settings/ui/SettingsSymbols.h"
#include "tebrin/SetupAssistant/ui/FittingLabel.h"
#include "tebrin/SetupAssistant/ui/OnboardingCards.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace varnoli {
namespace {

QString figureText(const std::string& text) { return QString::fromStdString(text); }

QLabel* figureLabel(const QString& text, double size, QFont::Weight weight, const DynamicColor& color, QWidget* owner) {
    auto* label = HomeKit::plainLabel(text, HomeKit::font(size, weight), nullptr);
    HomeKit::setTextColor(*label, color, owner);
    return label;
}

// Passing the owner to the constructor installs the layout, so the owner must not have one yet.
template <typename Layout>
Layout* bareLayout(QWidget* owner, int spacing) {
    auto* layout = new Layout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A card of the figure's width around the column, one picture to assistive technologies.
QWidget* figureCard(QWidget* column, int width, QMargins inset, const QString& label) {
    auto* card = new OnboardingCard(10);
    card->wrap(column, inset);
    card->setFixedWidth(width);
    DesignParts::readAsOne(card, label, QAccessible::Graphic);
    return card;
}

}  // namespace

QWidget* OnboardingFigure::welcome(const QString& sample, bool store) {
    auto* column = new QWidget;
    auto* text = figureLabel(sample, 15, QFont::Normal, OnboardingColor::text(), column);
    auto* row = new QWidget;
    // The card's 330 less its side insets of 16 and 16; the same sum gives the text widths in the
    // other figures.
    row->setFixedWidth(298);
    auto* rowLayout = bareLayout<QHBoxLayout>(row, 0);
    rowLayout->addWidget(text, 0, Qt::AlignVCenter);
    // With `store` the sample is followed by a tag saying it was copied, otherwise by a thin
    // caret, as if the text were still being typed.
    if (store) {
        auto* tag = new WizardBox(std::nullopt, std::nullopt, 9);
        followLook(*tag, "fill", [tag] { tag->setFill(OnboardingColor::tint().resolve(*tag)); });
        tag->wrap(figureLabel(figureText(L10n::localized("dictation.setupAssistant.history.copied")), 11.5, QFont::Medium,
                              OnboardingColor::ink(), column),
                  QMargins(8, 2, 8, 2));
        rowLayout->addSpacing(10);
        rowLayout->addWidget(tag, 0, Qt::AlignVCenter);
    } else {
        auto* caret = new WizardBox(std::nullopt, std::nullopt, 0);
        followLook(*caret, "fill", [caret] { caret->setFill(OnboardingColor::brand().resolve(*caret)); });
        caret->setFixedSize(2, 18);
        rowLayout->addSpacing(1);
        rowLayout->addWidget(caret, 0, Qt::AlignVCenter);
    }
    rowLayout->addStretch(1);
    auto* layout = bareLayout<QVBoxLayout>(column, 12);
    layout->addWidget(row);
    layout->addWidget(new WaveformPill, 0, Qt::AlignHCenter);
    // The sample doubles as the picture's accessible name, since its labels are not read one by
    // one.
    return figureCard(column, 330, QMargins(16, 14, 16, 14), sample);
}

// ---- MicrophoneFigure ----

MicrophoneFigure::MicrophoneFigure(QWidget* parent) : QWidget(parent) {
    auto* column = new QWidget;
    auto* well = new WizardBox(std::nullopt, std::nullopt, 8);
    followLook(*well, "fill", [well] { well->setFill(OnboardingColor::well().resolve(*well)); });
    well->setFixedSize(30, 30);
    well->wrap(new SymbolImage(QStringLiteral("mic"), 15, OnboardingColor::secondary()), QMargins());
    title_ = new FittingLabel(12, 11, QFont::DemiBold, OnboardingColor::text(), 268, 2, 11, Qt::AlignHCenter);
    title_->setObjectName(QStringLiteral("setupAssistant.microphone.device"));
    caption_ = new FittingLabel(11.5, 11, QFont::Normal, OnboardingColor::secondary(), 268, 2, 11, Qt::AlignHCenter);
    caption_->setText(figureText(L10n::localized("dictation.settings.dictation.inputDevice.caption")));
    auto* layout = bareLayout<QVBoxLayout>(column, 8);
    layout->addWidget(well, 0, Qt::AlignHCenter);
    layout->addWidget(title_, 0, Qt::AlignHCenter);
    layout->addWidget(caption_, 0, Qt::AlignHCenter);
    // The accessible name stays empty here; setMicrophone at the end of the constructor fills it
    // in.
    card_ = figureCard(column, 300, QMargins(16, 14, 16, 14), {});
    bareLayout<QVBoxLayout>(this, 0)->addWidget(card_);
    setMicrophone(std::nullopt);
}

// Only a missing optional means no microphone: the title then carries the warning and the caption
// is hidden. An empty string still counts as a name.
void MicrophoneFigure::setMicrophone(const std::optional<QString>& name) {
    title_->setText(name ? *name : figureText(L10n::localized("dictation.settings.dictation.inputDevice.missing")));
    title_->setColor(name ? OnboardingColor::text() : OnboardingColor::warn());
    caption_->setVisible(name.has_value());
    // Read after the title is set, so the spoken name matches the new text.
    card_->setAccessibleName(title_->fullText());
}

// The caller makes `state` and can keep the pointer to change its symbol later; adding it to the
// row hands its ownership to the figure.
QWidget* OnboardingFigure::accessibility(SymbolImage* state) {
    auto* column = new QWidget;
    auto* path = figureLabel(figureText(L10n::localized("dictation.setupAssistant.figure.ax.path")), 12, QFont::Normal,
                             OnboardingColor::secondary(), column);
    auto* row = new QWidget;
    auto* rowLayout = bareLayout<QHBoxLayout>(row, 10);
    rowLayout->addWidget(varnoliIcon(18), 0, Qt::AlignVCenter);
    rowLayout->addWidget(figureLabel("Varnoli", 13, QFont::Normal, OnboardingColor::text(), column), 0, Qt::AlignVCenter);
    rowLayout->addStretch(1);
    rowLayout->addWidget(state, 0, Qt::AlignVCenter);
    auto* rowBox = new WizardBox(std::nullopt, std::nullopt, 6);
    followLook(*rowBox, "fill", [rowBox] { rowBox->setFill(OnboardingColor::well().resolve(*rowBox)); });
    rowBox->wrap(row, QMargins(10, 6, 10, 6));
    // The width is the card's 340 less 14 on each side, and the height leaves 20 inside the insets
    // for the icon of 18.
    rowBox->setFixedSize(312, 32);
    auto* layout = bareLayout<QVBoxLayout>(column, 8);
    layout->addWidget(path);
    layout->addWidget(rowBox);
    return figureCard(column, 340, QMargins(14, 12, 14, 12), figureText(L10n::localized("dictation.setupAssistant.figure.ax.caption")));
}

QWidget* OnboardingFigure::varnoliIcon(int size) {
    const QIcon icon = QApplication::windowIcon();
    // The window icon is used only when an installed prefix is found and the icon is not null;
    // otherwise a plain box in the brand colour stands in at the same size.
    if (app_bundle::installedPrefix() && !icon.isNull()) {
        auto* image = new QLabel;
        image->setPixmap(icon.pixmap(size, size));
        image->setFixedSize(size, size);
        // QIcon may return a smaller picture than asked for, so the label stretches it to its
        // fixed size.
        image->setScaledContents(true);
        return image;
    }
    auto* box = new WizardBox(OnboardingColor::brand().light, std::nullopt, 5);  // the same in both looks
    box->setFixedSize(size, size);
    return box;
}

// ---- SymbolImage ----

SymbolImage::SymbolImage(QString name, int size, DynamicColor color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), size_(size), color_(std::move(color)) {
    setFixedSize(size, size);
}

// The size stays as constructed, so a new symbol needs a repaint but no new layout.
void SymbolImage::setSymbol(QString name, DynamicColor color) {
    name_ = std::move(name);
    color_ = std::move(color);
    update();
}

void SymbolImage::paintEvent(QPaintEvent*) {
    // Asks for the image in device pixels to keep it sharp: a size of 15 at a ratio of 1.5 is
    // 22.5, rounded up to 23. It is then drawn into 15 points, with smoothing for the difference.
    const QImage image = SettingsSymbols::image(name_, int(std::ceil(size_ * devicePixelRatioF())), color_.resolve(*this));
    if (image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, size_, size_), image);
}

// ---- WaveformPill ----

WaveformPill::WaveformPill(QWidget* parent) : QWidget(parent) { setFixedSize(92, 26); }

void WaveformPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OnboardingColor::hud().resolve(*this));
    // A radius of 13 is half the height of 26, which makes the ends full half circles.
    painter.drawRoundedRect(QRectF(rect()), 13, 13);
    QColor bar(Qt::white);
    bar.setAlphaF(0.9f);
    painter.setBrush(bar);
    const double middle = width() / 2.0;
    // Needs eight entries in heights. Bars 3 wide at steps of 6 span 7 x 6 + 3 = 45 points, so
    // starting 22.5 left of the middle centres them; in a width of 92 they run from 23.5 to 68.5.
    for (int i = 0; i < 8; ++i) {
        const double h = heights[i];
        painter.drawRoundedRect(QRectF(middle - 22.5 + 6 * i, (height() - h) / 2, 3, h), 1.5, 1.5);
    }
}

// ---- OnboardingFigureControl ----

OnboardingFigureControl::OnboardingFigureControl(QWidget* figure, QWidget* parent) : QWidget(parent), figure_(figure) {
    auto* layout = bareLayout<QVBoxLayout>(this, 0);
    layout->addWidget(figure);
    applyRouting();
}

void OnboardingFigureControl::setAction(std::function<void()> action) {
    action_ = std::move(action);
    applyRouting();
}

// With an action, the figure's parts take no clicks: they all reach the control.
void OnboardingFigureControl::applyRouting() {
    const bool acting = action_ && isEnabled();
    // The attribute also covers the figure's children. Without an action, or while disabled, it is
    // cleared and the parts get their own clicks back.
    figure_->setAttribute(Qt::WA_TransparentForMouseEvents, acting);
    setCursor(acting ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void OnboardingFigureControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event also arrives when a parent is enabled or disabled, so cursor and routing follow
    // that too.
    if (event->type() == QEvent::EnabledChange) applyRouting();
}

void OnboardingFigureControl::mousePressEvent(QMouseEvent* event) {
    // Remembers whether the press could act, so a control that gains its action or is enabled in
    // mid-press does not fire on the release.
    pressedInside_ = action_ && isEnabled();
    event->accept();
}

void OnboardingFigureControl::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside cancels the click, and action and enabled state are checked again because
    // they may have changed since the press.
    const bool fire = pressedInside_ && action_ && isEnabled() && rect().contains(event->position().toPoint());
    // Cleared before the action runs, so no press is pending while it does its work.
    pressedInside_ = false;
    event->accept();
    if (fire) action_();
}

}  // namespace varnoli
