#pragma once
#include "tebrin/Desktop/ui/DesignKit.h"

#include <QAbstractButton>
#include <QCheckBox>

#include <functional>
#include <optional>

class QLabel;

namespace varnoli {

// The assistant's main buttons (continue, back, grant, open): filled with the brand colour, or a
// light face with an outline; big ones 36 high, others 28. A title too wide for a fixed width
// shrinks in half points down to 10.5 and is then clipped.
class OnboardingButton : public DesignPressable {
public:
    enum class Style { primary, bordered };
    OnboardingButton(const QString& title, Style style, bool big, std::optional<double> width,
                     std::function<void()> action, QWidget* parent = nullptr);

    Style style() const { return style_; }
    void setStyle(Style style);
    bool big() const { return big_; }
    QLabel& label() { return *label_; }
    void setTitle(const QString& title);
    void hoverChanged() override;
    QSize sizeHint() const override;

    // The font size of a title in a fixed width: from `start` down in half points while wider than
    // the width less 16, stopping at 10.5.
    static double titleSize(double start, double fixedWidth, const std::function<double(double size)>& widthAt);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    Style style_;
    bool big_;
    std::optional<double> fixedWidth_;
    QLabel* label_;
};

// A borderless text link with a pointing hand.
class OnboardingLink : public QAbstractButton {
public:
    OnboardingLink(const QString& text, const DynamicColor& color, double size, bool underlined,
                   std::function<void()> action, QWidget* parent = nullptr);
    void setText(const QString& text, const DynamicColor& color, double size, bool underlined);
    // Replaces what a click does.
    void setAction(std::function<void()> action);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DynamicColor color_;
    bool underlined_ = false;
    std::function<void()> action_;
};

// A compact rounded button of the model list.
class PillButton : public QAbstractButton {
public:
    enum class Style { primary, secondary };
    PillButton(const QString& title, Style style, double height, std::function<void()> action, QWidget* parent = nullptr);
    Style style() const { return style_; }
    void setStyle(Style style);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    double pillHeight_;
};

// An on/off switch, 34 x 20. Only ever a working control: a picture of one would be taken for one.
class OnboardingSwitch : public QCheckBox {
public:
    explicit OnboardingSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {34, 20}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& point) const override;
};

}  // namespace varnoli
