#include "tebrin/Settings/ui/AppAppearanceApply.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace varnoli {

namespace {

// The dark palette: every role of every colour group, so that nothing keeps a light colour of the
// style's own, and disabled text and controls darker than enabled ones.
QPalette darkPalette() {
    QPalette dark = QApplication::style()->standardPalette();
    auto set = [&dark](QPalette::ColorRole role, QColor enabled, QColor disabled) {
        dark.setColor(QPalette::Active, role, enabled);
        dark.setColor(QPalette::Inactive, role, enabled);
        dark.setColor(QPalette::Disabled, role, disabled);
    };
    const QColor text(0xF2, 0xF2, 0xF5), dimmed(0x76, 0x76, 0x7C);
    set(QPalette::Window, QColor(0x2B, 0x2B, 0x2F), QColor(0x2B, 0x2B, 0x2F));
    set(QPalette::WindowText, text, dimmed);
    set(QPalette::Base, QColor(0x1E, 0x1E, 0x22), QColor(0x26, 0x26, 0x2A));
    set(QPalette::AlternateBase, QColor(0x26, 0x27, 0x2B), QColor(0x26, 0x27, 0x2B));
    set(QPalette::Text, text, dimmed);
    set(QPalette::Button, QColor(0x33, 0x34, 0x39), QColor(0x2E, 0x2F, 0x33));
    set(QPalette::ButtonText, text, dimmed);
    set(QPalette::BrightText, Qt::white, dimmed);
    set(QPalette::ToolTipBase, QColor(0x33, 0x34, 0x39), QColor(0x33, 0x34, 0x39));
    set(QPalette::ToolTipText, text, dimmed);
    set(QPalette::Highlight, QColor(0x60, 0xA5, 0xFA), QColor(0x3A, 0x3B, 0x40));
    set(QPalette::HighlightedText, Qt::black, dimmed);
    set(QPalette::Link, QColor(0x60, 0xA5, 0xFA), dimmed);
    set(QPalette::LinkVisited, QColor(0xA0, 0x8C, 0xF0), dimmed);
    set(QPalette::PlaceholderText, QColor(0x8E, 0x8E, 0x93), QColor(0x5E, 0x5E, 0x63));
    // The bevels and frames the style draws with.
    set(QPalette::Light, QColor(0x4A, 0x4A, 0x50), QColor(0x3A, 0x3A, 0x40));
    set(QPalette::Midlight, QColor(0x3E, 0x3E, 0x44), QColor(0x34, 0x34, 0x3A));
    set(QPalette::Mid, QColor(0x8E, 0x8E, 0x93), QColor(0x5E, 0x5E, 0x63));
    set(QPalette::Dark, QColor(0x1A, 0x1A, 0x1D), QColor(0x1A, 0x1A, 0x1D));
    set(QPalette::Shadow, QColor(0x0A, 0x0A, 0x0C), QColor(0x0A, 0x0A, 0x0C));
    return dark;
}

// The style's standard palette with placeholders dark enough to read (the style's own grey stands
// at 4:1 on a white field), and a selection blue under which white text reads at 5:1 (the style's
// own stands at 3.7:1).
QPalette lightPalette() {
    QPalette light = QApplication::style()->standardPalette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        light.setColor(group, QPalette::PlaceholderText, QColor(0x5E, 0x5E, 0x63));
        light.setColor(group, QPalette::Highlight, QColor(0x1F, 0x6F, 0xB2));
    }
    return light;
}

}  // namespace

bool AppAppearanceApply::apply(AppAppearance appearance) {
    static std::optional<AppAppearance> applied;
    // "system" and nothing applied yet are the same: the desktop's own palette.
    AppAppearance before = applied.value_or(AppAppearance::system);
    if (before == appearance) return false;
    applied = appearance;
    // Light and the desktop's own look share the style's standard palette.
    QApplication::setPalette(appearance == AppAppearance::dark ? darkPalette() : lightPalette());
    // A widget styled by a style sheet (its own or an ancestor's) keeps the palette it was polished
    // with: every widget is polished again, parents first, so that an open window looks as one
    // opened now would.
    auto depth = [](const QWidget* widget) {
        int levels = 0;
        for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) ++levels;
        return levels;
    };
    QWidgetList widgets = QApplication::allWidgets();
    std::stable_sort(widgets.begin(), widgets.end(), [&](QWidget* a, QWidget* b) { return depth(a) < depth(b); });
    for (QWidget* widget : widgets) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
    return true;
}

}  // namespace varnoli
