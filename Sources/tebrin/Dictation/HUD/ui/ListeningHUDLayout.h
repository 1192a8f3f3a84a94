#pragma once
#include <QColor>
#include <QFont>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>

#include <string>

namespace varnoli {

// The listening face's text attributes and colours, and the measurements the panel fits its text
// with. Main thread (fonts need the application object).
namespace ListeningHUDLayout {

struct TextAttributes {
    QFont font;          // the system font, round(17·s), medium
    double lineSpacing;  // round(5·s) between lines
};
TextAttributes textAttributes(double scale);

inline QColor smoke() { return QColor(16, 16, 19, int(0.86 * 255 + 0.5)); }
inline QColor textColor() { return QColor::fromRgbF(0.97f, 0.97f, 0.97f, 1.f); }
inline QColor orbColor() { return QColor(94, 79, 217); }

// The height of a text laid out in `width` with the attributes (word wrap, unlimited height),
// plus `trailerWidth` points of an inline trailer after its last character.
double textHeight(const QString& text, double width, const TextAttributes& attributes, double trailerWidth = 0);
// L(s): the face's height with two lines of live text.
double twoLineHeight(double scale);
// The height of two lines of "国" in the listening attributes (the fitting limit's base).
double twoLineTextHeight(double scale);
// The base content view's status row over two text lines.
double minBoxHeight(double scale);

}  // namespace ListeningHUDLayout
}  // namespace varnoli
