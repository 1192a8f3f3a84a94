#pragma once
#include <QColor>

class QWidget;

namespace varnoli {

// The colours of the settings kit, taken from the widget's palette so that they follow the light
// and the dark appearance.
namespace SettingsPalette {
bool isDark(const QWidget& widget);
QColor label(const QWidget& widget);
QColor secondaryLabel(const QWidget& widget);  // captions, units, end labels
QColor tertiaryLabel(const QWidget& widget);   // disabled end labels
QColor disabledLabel(const QWidget& widget);   // the title of a disabled checkbox row
QColor separator(const QWidget& widget);
QColor selectedBackground(const QWidget& widget);  // the sidebar's quiet selection
QColor accent(const QWidget& widget);
QColor warning();
QColor lightPage();  // the light page behind the cards
// Gives a label the colour for its palette now and again whenever its palette changes.
void setTextColor(QWidget& label, QColor (*color)(const QWidget&));
}  // namespace SettingsPalette

}  // namespace varnoli
