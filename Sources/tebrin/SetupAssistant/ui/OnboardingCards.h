#pragma once
#include "tebrin/Desktop/ui/DesignKit.h"
#include "tebrin/Desktop/ui/WizardBox.h"

#include <QFont>
#include <QMargins>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace varnoli {

class FittingLabel;

// A card on a darker lip: the card's fill and hairline, with the `under` colour showing `lip`
// points below it. Every card of the assistant has radius 10.
class OnboardingCard : public WizardBox {
public:
    explicit OnboardingCard(double radius, QWidget* parent = nullptr);
    double lip() const { return lip_; }
    void setLip(double lip);
    // The outline, resolved for the look of the window the card is in (edge, 0.5 by default).
    void setOutline(const DynamicColor& color, double width);

    // The card's own rectangle in a view of this size.
    static QRectF cardRect(const QSizeF& size, double lip);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double lip_ = 2;
    DynamicColor outline_;
};

// The radio mark of a choice card, 16 x 18.
class RadioDot : public QWidget {
public:
    explicit RadioDot(QWidget* parent = nullptr);
    bool on = false;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A selectable answer card: a radio mark, a title and a detail line. A press anywhere calls
// onSelect; the owner sets isChosen. One radio button to assistive technologies.
class ConsentChoiceView : public OnboardingCard {
public:
    ConsentChoiceView(const QString& title, const QString& detail, double width, QWidget* parent = nullptr);
    std::function<void()> onSelect;
    bool isChosen() const { return chosen_; }
    void setChosen(bool chosen);
    RadioDot& radio() { return *radio_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void render();
    bool chosen_ = false;
    RadioDot* radio_;
};

// The assistant window's content view, filled with the window colour.
class WizardRootView : public QWidget {
public:
    explicit WizardRootView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The container of one page; `shift` moves the page's content down.
class OnboardingPageView : public QWidget {
public:
    explicit OnboardingPageView(QWidget* parent = nullptr);
    double shift = 0;
};

// The views one under the other (leading, `spacing` apart) in a new card of that width.
WizardBox* wizardCard(const std::vector<QWidget*>& views, double width, double spacing, QMargins inset);
// A small tag: ink on the tint when strong, secondary on the well otherwise.
QWidget* wizardTag(const QString& text, bool strong);
// A wrapping title of `width` with an optional tag beside it.
QWidget* titleWithTag(const QString& title, const std::optional<QString>& tag, bool strong, double size, double width);
// Shows the view: faded in over 0.22 s after `delay` seconds when animated and motion is not
// reduced, else at full opacity at once.
void onboardingFadeIn(QWidget* view, bool animated, double delay);

}  // namespace varnoli
