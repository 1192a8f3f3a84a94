#pragma once
#include <QColor>
#include <QMargins>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace varnoli {

// A plain view that draws a rounded rectangle with an optional fill and stroke.
class WizardBox : public QWidget {
public:
    WizardBox(std::optional<QColor> fill, std::optional<QColor> stroke, double radius, QWidget* parent = nullptr);

    std::optional<QColor> fill() const { return fill_; }
    std::optional<QColor> stroke() const { return stroke_; }
    double strokeWidth() const { return strokeWidth_; }
    double radius() const { return radius_; }
    void setFill(std::optional<QColor> fill);
    void setStroke(std::optional<QColor> stroke, double width = 1);
    void setStrokeWidth(double width);
    void setRadius(double radius);

    // The rectangle and corner radius drawn in a box of this size: inset by half the stroke, the
    // radius held between 0 and half the shorter side (a capsule at most).
    static QRectF outline(const QRectF& bounds, bool stroked, double strokeWidth);
    static double cornerRadius(const QRectF& outline, double radius, bool stroked, double strokeWidth);

    // Puts the view inside the box, pinned to its edges with the insets; returns the box.
    WizardBox* wrap(QWidget* view, QMargins inset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> fill_, stroke_;
    double strokeWidth_ = 1;
    double radius_;
};

}  // namespace varnoli
