#include "tebrin/Settings/ui/SettingsPalette.h"

#include "tebrin/Desktop/ui/DesignKit.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace varnoli {
namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// Re-applies a label's colour after each palette change (the appearance switched).
class ColorFollower : public QObject {
public:
    ColorFollower(QWidget& label, QColor (*color)(const QWidget&)) : QObject(&label), color_(color) { apply(label); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange && !applying_) apply(*static_cast<QWidget*>(watched));
        return false;
    }

private:
    void apply(QWidget& label) {
        applying_ = true;
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, color_(label));
        label.setPalette(palette);
        applying_ = false;
    }
    QColor (*color_)(const QWidget&);
    bool applying_ = false;
};

}  // namespace

bool SettingsPalette::isDark(const QWidget& widget) { return widget.palette().color(QPalette::Window).lightness() < 128; }
QColor SettingsPalette::label(const QWidget& widget) { return widget.palette().color(QPalette::Text); }
QColor SettingsPalette::secondaryLabel(const QWidget& widget) { return withAlpha(label(widget), 0.55); }
QColor SettingsPalette::tertiaryLabel(const QWidget& widget) { return withAlpha(label(widget), 0.3); }
// From the text role: a label's own window-text colour is the one a follower sets, and would stay
// as it was when the appearance changes.
QColor SettingsPalette::disabledLabel(const QWidget& widget) {
    return widget.palette().color(QPalette::Disabled, QPalette::Text);
}
QColor SettingsPalette::separator(const QWidget& widget) { return withAlpha(label(widget), isDark(widget) ? 0.15 : 0.1); }
QColor SettingsPalette::selectedBackground(const QWidget& widget) {
    return withAlpha(label(widget), isDark(widget) ? 0.14 : 0.09);
}
QColor SettingsPalette::accent(const QWidget& widget) { return DesignColor::accent().resolve(widget); }
QColor SettingsPalette::warning() { return QColor(0xFF, 0x9F, 0x0A); }
QColor SettingsPalette::lightPage() { return QColor::fromRgbF(242 / 255.f, 243 / 255.f, 245 / 255.f); }

void SettingsPalette::setTextColor(QWidget& label, QColor (*color)(const QWidget&)) {
    // (the follower has no meta-object of its own, so it is told apart by its type)
    for (QObject* child : label.findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
        if (auto* old = dynamic_cast<ColorFollower*>(child)) {
            label.removeEventFilter(old);
            delete old;
        }
    }
    label.setProperty("settingsSecondaryText", color == &SettingsPalette::secondaryLabel);
    auto* follower = new ColorFollower(label, color);
    label.installEventFilter(follower);
}

}  // namespace varnoli
