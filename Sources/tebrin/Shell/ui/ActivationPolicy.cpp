/*
 * Keeps the program's activation policy as a value in memory and, separately, applies the chosen
 * appearance as the widget palette. Windows enter through manage(); promote() sets regular at
 * once, while restore() queues a check that returns to accessory if no managed window justifies
 * staying. All of this shares one State without a lock, so the calls belong on the main thread.
 * The appearance part remembers its own last choice and does not touch that state.
 */
#include "tebrin/Shell/ui/ActivationPolicy.h"

#include "tebrin/Foundations/Logger.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace varnoli {
namespace {

struct State {
    // QPointers, because the list does not own the windows: a deleted one reads as null and is
    // dropped at the next manage().
    std::vector<QPointer<QWidget>> managed;
    ActivationPolicy::Policy policy = ActivationPolicy::Policy::accessory;
    bool demotionScheduled = false;
};

State& state() {
    static State s;
    return s;
}

// The line is built only while debug logging is on.
template <typename Line>
void debug(const Line& line) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, std::string(line()));
}

}  // namespace

ActivationPolicy::Policy ActivationPolicy::current() { return state().policy; }

std::string_view ActivationPolicy::word(Policy policy) {
    return policy == Policy::regular ? "regular" : "accessory";
}

void ActivationPolicy::manage(QWidget* window) {
    auto& managed = state().managed;
    // Dead entries go first, then the window is added unless already listed, so repeated calls
    // leave one entry.
    managed.erase(std::remove_if(managed.begin(), managed.end(), [](const QPointer<QWidget>& w) { return w.isNull(); }),
                  managed.end());
    if (std::none_of(managed.begin(), managed.end(), [&](const QPointer<QWidget>& w) { return w.data() == window; }))
        managed.emplace_back(window);
}

void ActivationPolicy::promote() {
    auto& s = state();
    debug([&] { return "windows: promote (policy was " + std::string(word(s.policy)) + ")"; });
    // A demotion check already queued is not cancelled. The promoted window must be visible and
    // managed by the time that check runs, or it sets accessory again.
    s.policy = Policy::regular;
}

// A window counts if it is visible, can take focus and is not the one closing. A minimised window
// still counts, as isVisible() stays true for it.
bool ActivationPolicy::hasReason(const std::vector<QWidget*>& windows, const QWidget* excluding) {
    return std::any_of(windows.begin(), windows.end(), [&](QWidget* w) {
        return w && w != excluding && w->isVisible() && !w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
    });
}

bool ActivationPolicy::demotionScheduled() { return state().demotionScheduled; }

void ActivationPolicy::restore(QWidget* closing) {
    auto& s = state();
    // With several closes in one turn, the first window is excluded by pointer; the others drop
    // out by no longer being visible when the check runs.
    if (s.demotionScheduled) return;
    s.demotionScheduled = true;
    QPointer<QWidget> excluded(closing);
    // Deferred so that the closing window has left the screen; several closing in one turn make one check.
    QTimer::singleShot(0, qApp, [excluded] {
        auto& s = state();
        // Cleared before the windows are examined, so a later close can queue a new check
        // whichever way this one ends.
        s.demotionScheduled = false;
        std::vector<QWidget*> windows;
        for (const auto& w : s.managed)
            if (w) windows.push_back(w.data());
        if (hasReason(windows, excluded.data())) {
            debug([] { return "windows: restore kept regular \u2014 a managed window is still open"; });
            return;
        }
        debug([] { return "windows: restore \u2192 accessory (no managed window left)"; });
        s.policy = Policy::accessory;
    });
}

bool AppAppearanceApply::apply(AppAppearance appearance) {
    static std::optional<AppAppearance> applied;
    // "system" and nothing applied yet are the same: the desktop's own palette.
    AppAppearance before = applied.value_or(AppAppearance::system);
    // A first call with system returns false and leaves the palette alone. Going from light to
    // system returns true although both use the same palette, since the result reports a changed
    // setting.
    if (before == appearance) return false;
    applied = appearance;
    if (appearance == AppAppearance::dark) {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2F));
        dark.setColor(QPalette::WindowText, QColor(0xF2, 0xF2, 0xF5));
        dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x22));
        dark.setColor(QPalette::AlternateBase, QColor(0x26, 0x27, 0x2B));
        dark.setColor(QPalette::Text, QColor(0xF2, 0xF2, 0xF5));
        dark.setColor(QPalette::Button, QColor(0x33, 0x34, 0x39));
        dark.setColor(QPalette::ButtonText, QColor(0xF2, 0xF2, 0xF5));
        dark.setColor(QPalette::ToolTipBase, QColor(0x33, 0x34, 0x39));
        dark.setColor(QPalette::ToolTipText, QColor(0xF2, 0xF2, 0xF5));
        dark.setColor(QPalette::Highlight, QColor(0x60, 0xA5, 0xFA));
        dark.setColor(QPalette::HighlightedText, Qt::black);
        dark.setColor(QPalette::Link, QColor(0x60, 0xA5, 0xFA));
        dark.setColor(QPalette::PlaceholderText, QColor(0x8E, 0x8E, 0x93));
        QApplication::setPalette(dark);
    } else {
        // Light and the desktop's own look share the style's standard palette.
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    return true;
}

}  // namespace varnoli
