/*
 * Records whether the process is regular or an accessory, in one state that all the functions
 * share. A window is managed and the policy promoted when it opens; restore() then leaves a check
 * to the event loop, which goes back to accessory when no managed window gives a reason to stay.
 */
#include "tebrin/Desktop/ui/ActivationPolicy.h"

#include "tebrin/Foundations/Logger.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace varnoli {
namespace {

struct State {
    std::vector<QPointer<QWidget>> managed;
    ActivationPolicy::Policy policy = ActivationPolicy::Policy::accessory;
    bool demotionScheduled = false;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

ActivationPolicy::Policy ActivationPolicy::current() { return state().policy; }

std::string_view ActivationPolicy::word(Policy policy) {
    return policy == Policy::regular ? "regular" : "accessory";
}

void ActivationPolicy::manage(QWidget* window) {
    auto& managed = state().managed;
    // Destroyed windows leave null pointers behind, which are swept out here before the search for
    // a duplicate.
    managed.erase(std::remove_if(managed.begin(), managed.end(), [](const QPointer<QWidget>& w) { return w.isNull(); }),
                  managed.end());
    if (std::none_of(managed.begin(), managed.end(), [&](const QPointer<QWidget>& w) { return w.data() == window; }))
        managed.emplace_back(window);
}

// A check already scheduled is not cancelled, so the new window must be managed and visible by the
// time it runs.
void ActivationPolicy::promote() {
    auto& s = state();
    logDebug([&] { return "windows: promote (policy was " + std::string(word(s.policy)) + ")"; });
    s.policy = Policy::regular;
}

bool ActivationPolicy::hasReason(const std::vector<QWidget*>& windows, const QWidget* excluding) {
    return std::any_of(windows.begin(), windows.end(), [&](QWidget* w) {
        // Qt counts a minimised window as visible, so it still keeps the policy regular.
        return w && w != excluding && w->isVisible() && !w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
    });
}

bool ActivationPolicy::demotionScheduled() { return state().demotionScheduled; }

void ActivationPolicy::restore(QWidget* closing) {
    auto& s = state();
    // Later calls join the pending check, which excludes the first caller's window; the others are
    // judged by their visibility when it runs.
    if (s.demotionScheduled) return;
    s.demotionScheduled = true;
    // Held weakly, as the window may be deleted before the check; it then excludes nothing.
    QPointer<QWidget> excluded(closing);
    // Deferred so that the closing window has left the screen; several closing in one turn make one check.
    QTimer::singleShot(0, qApp, [excluded] {
        auto& s = state();
        // Cleared before either way out, so that the next restore() can schedule again.
        s.demotionScheduled = false;
        std::vector<QWidget*> windows;
        for (const auto& w : s.managed)
            if (w) windows.push_back(w.data());
        if (hasReason(windows, excluded.data())) {
            logDebug([] { return "windows: restore kept regular \u2014 a managed window is still open"; });
            return;
        }
        logDebug([] { return "windows: restore \u2192 accessory (no managed window left)"; });
        s.policy = Policy::accessory;
    });
}

}  // namespace varnoli
