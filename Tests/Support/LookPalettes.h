#pragma once
// A light and a dark application palette for tests that switch the look while widgets are open:
// only the window colour, by which the program tells the looks apart, differs. The palette the
// application had comes back when it goes.
#include <QApplication>
#include <QColor>
#include <QPalette>

namespace varnoli::test {

struct LookPalettes {
    QPalette before = QApplication::palette();
    QPalette light = withWindow(QColor(0xEE, 0xEE, 0xEE));
    QPalette dark = withWindow(QColor(0x2B, 0x2B, 0x2F));
    ~LookPalettes() { QApplication::setPalette(before); }

private:
    QPalette withWindow(const QColor& window) const {
        QPalette palette = before;
        palette.setColor(QPalette::Window, window);
        return palette;
    }
};

}  // namespace varnoli::test
