#pragma once
#include <QColor>

class QWidget;

namespace varnoli {

// The colours of the settings kit, taken from the widget's palette so that they follow the light
// and the dark appearance.
namespace SettingsPalette {
bool isDark(const QWidget& widget);
QColor label(const QWidget& widget);
// The text roles below the label stay readable on every ground they stand on (the page, a card,
// the sidebar, a field): at least 4.5:1 as the screen draws them, in light and in dark.
QColor secondaryLabel(const QWidget& widget);  // captions, units, end labels
QColor tertiaryLabel(const QWidget& widget);   // disabled end labels
QColor disabledLabel(const QWidget& widget);   // the title of a disabled checkbox row
QColor separator(const QWidget& widget);
QColor selectedBackground(const QWidget& widget);  // the sidebar's quiet selection
QColor accent(const QWidget& widget);
QColor warning(const QWidget& widget);      // orange: a status that needs the user's attention
QColor destructive(const QWidget& widget);  // red: a button that deletes, a failure
QColor lightPage();  // the light page behind the cards
// Gives a label the colour for its palette now and again whenever its palette changes.
void setTextColor(QWidget& label, QColor (*color)(const QWidget&));
}  // namespace SettingsPalette

}  // namespace varnoli
