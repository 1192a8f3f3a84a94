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
        const QColor color = color_(label);
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::ButtonText, color);  // a button draws its title in this one
        label.setPalette(palette);
        applying_ = false;
    }
    QColor (*color_)(const QWidget&);
    bool applying_ = false;
};

}  // namespace

bool SettingsPalette::isDark(const QWidget& widget) { return widget.palette().color(QPalette::Window).lightness() < 128; }
QColor SettingsPalette::label(const QWidget& widget) { return widget.palette().color(QPalette::Text); }
// The label's colour faded towards the ground. Captions and units are small, and a small glyph's
// thin strokes never reach their full colour on the screen ("%" in a unit reaches about a fifth
// less), so each role keeps a margin above 4.5:1 on the sidebar's and the page's grey.
QColor SettingsPalette::secondaryLabel(const QWidget& widget) { return withAlpha(label(widget), 0.78); }
QColor SettingsPalette::tertiaryLabel(const QWidget& widget) { return withAlpha(label(widget), isDark(widget) ? 0.65 : 0.62); }
// Fainter than an enabled title and still readable, since it names what cannot be changed now.
QColor SettingsPalette::disabledLabel(const QWidget& widget) { return tertiaryLabel(widget); }
QColor SettingsPalette::separator(const QWidget& widget) { return withAlpha(label(widget), isDark(widget) ? 0.15 : 0.1); }
QColor SettingsPalette::selectedBackground(const QWidget& widget) {
    return withAlpha(label(widget), isDark(widget) ? 0.14 : 0.09);
}
QColor SettingsPalette::accent(const QWidget& widget) { return DesignColor::accent().resolve(widget); }
QColor SettingsPalette::warning(const QWidget& widget) {
    return isDark(widget) ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xA8, 0x43, 0x00);
}
QColor SettingsPalette::destructive(const QWidget& widget) {
    return isDark(widget) ? QColor(0xFF, 0xA3, 0x9B) : QColor(0xB8, 0x00, 0x0F);
}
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
