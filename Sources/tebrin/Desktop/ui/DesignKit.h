#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace varnoli {

class WizardBox;

// A colour with a light and a dark value, resolved anew for the widget it is drawn in: dark when
// the widget's palette is a dark one.
struct DynamicColor {
    QColor light, dark;
    QColor resolve(const QWidget& widget) const;
};

// The shared colours of the system's own windows.
namespace DesignColor {
DynamicColor dynamic(uint32_t light, uint32_t dark, double alpha = 1);
const DynamicColor& card();
const DynamicColor& cardStroke();
const DynamicColor& accent();
const DynamicColor& pictureScreen();
}  // namespace DesignColor

// Calls `apply` now and again after every change of the widget's palette (the look switched while
// it is open), so that colours resolved for one look never stay on in the other. A palette that
// `apply` itself sets is no new change. The widget owns what this installs; a later call for the
// same `aspect` of the widget replaces the earlier one.
void followLook(QWidget& widget, const char* aspect, std::function<void()> apply);

// The system font at a size in pixels, which may fall between two (13.5, 10.5), and a weight.
QFont designFont(double pixels, QFont::Weight weight = QFont::Normal);

// The hover and press tint of a pressable: the text colour at `amount` opacity in a rounded
// rectangle. Never takes mouse clicks.
class DesignWash : public QWidget {
public:
    explicit DesignWash(QWidget* parent = nullptr);
    double radius = 10;
    double amount = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A borderless click target whose look comes from its children and its wash. Clicks anywhere on
// it reach it, never one of its children; hovering tints it 5 %, pressing 12 %.
class DesignPressable : public QAbstractButton {
public:
    explicit DesignPressable(double radius, QWidget* parent = nullptr);

    double radius() const { return radius_; }
    DesignWash& wash() { return *wash_; }
    bool hovering() const { return hovering_; }
    bool drawsWash() const { return drawsWash_; }
    void setDrawsWash(bool draws);
    // Recomputes the wash from the hover and press state; subclasses extend it and call the base.
    virtual void hoverChanged();

    QSize sizeHint() const override { return {}; }

protected:
    bool event(QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    DesignWash* wash_ = nullptr;
    bool hovering_ = false;
    bool drawsWash_ = true;
};

// A card with a picture and a radio-style title, one of a group of choices. Its owner sets
// isChosen on every card of the group; a click only calls onChoose.
class DesignPictureChoice : public DesignPressable {
public:
    DesignPictureChoice(QWidget* picture, const QString& title, const DynamicColor& accent, QWidget* parent = nullptr);

    std::function<void()> onChoose;
    bool isChosen() const { return chosen_; }
    void setChosen(bool chosen);
    void choose();
    WizardBox& box() { return *box_; }
    WizardBox& dot() { return *dot_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();
    WizardBox* box_;
    WizardBox* dot_;
    DynamicColor accent_;
    bool chosen_ = false;
};

// A small picture of one way of showing dictation while listening.
class DesignListeningArt : public QWidget {
public:
    enum class Kind { instant, handsfreeWords, alwaysWords };
    explicit DesignListeningArt(Kind kind, QWidget* parent = nullptr);
    Kind kind;

    // The shapes of the picture in the view's own coordinates with the origin at the bottom left.
    struct Shape {
        enum class Type { screen, pill, pillBar, bubble, bubbleLine } type;
        QRectF rect;
        double radius;
    };
    static std::vector<Shape> shapes(Kind kind, double width, double height);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnoli
