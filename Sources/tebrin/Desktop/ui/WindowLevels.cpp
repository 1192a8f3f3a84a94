#include "tebrin/Desktop/ui/WindowLevels.h"

#include "Platform/FrontmostApplication.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Desktop/WindowLevelRules.h"
#include "tebrin/Desktop/ui/ActivationPolicy.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace varnoli {
namespace {

constexpr const char* levelProperty = "varnoliLevel";

struct LevelState {
    std::vector<QPointer<QWidget>> tracked, lifted;
    bool observing = false;
    FrontmostApplication* frontmost = nullptr;
    Subscription activations;  // another application became the active one
};

LevelState& levelState() {
    static LevelState s;
    return s;
}

// Freed windows drop out of the lists by themselves.
void prune(std::vector<QPointer<QWidget>>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const QPointer<QWidget>& w) { return w.isNull(); }),
               list.end());
}

bool contains(std::vector<QPointer<QWidget>>& list, const QWidget* window) {
    prune(list);
    return std::any_of(list.begin(), list.end(), [&](const QPointer<QWidget>& w) { return w.data() == window; });
}

// The desktop's notice that another application was activated, on the main thread.
void anotherAppActivated(const FrontApplication& app) {
    auto& s = levelState();
    prune(s.tracked);
    if (std::none_of(s.tracked.begin(), s.tracked.end(), [](const QPointer<QWidget>& w) { return w->isVisible(); }))
        return;
    logDebug([&] { return "windows: " + app.identifier.value_or("?") + " became the active app"; });
}

// The notices come on the service's own thread: each is handed to the main thread.
void observeActivations() {
    auto& s = levelState();
    if (!s.frontmost) return;
    s.activations = s.frontmost->observeActivations([](const FrontApplication& app) {
        QMetaObject::invokeMethod(qApp, [app] { anotherAppActivated(app); }, Qt::QueuedConnection);
    });
}

}  // namespace

std::function<bool()> WindowLevels::frontAppCoversScreen = [] { return false; };

namespace {
// The identifier of the application in front, for the log line of a lift.
std::function<std::string()> frontIdentifier = [] { return std::string("?"); };
}  // namespace

void WindowLevels::useFrontmost(FrontmostApplication& frontmost) {
    auto& s = levelState();
    s.activations.cancel();
    s.frontmost = &frontmost;
    if (s.observing) observeActivations();
    frontIdentifier = [&frontmost] {
        auto front = frontmost.current();
        return front && front->identifier ? *front->identifier : std::string("?");
    };
    frontAppCoversScreen = [&frontmost] {
        auto front = frontmost.current();
        std::vector<ListedWindow> windows;
        for (const auto& w : frontmost.onScreenWindows()) windows.push_back({w.ownerPid.value_or(0), w.layer, w.width, w.height});
        std::vector<Rect> screens;
        for (const QScreen* screen : QGuiApplication::screens()) {
            QRect frame = screen->geometry();
            screens.push_back({double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())});
        }
        return varnoli::frontAppCoversScreen(front ? front->pid : std::nullopt, int(::getpid()), windows, screens);
    };
}

int WindowLevels::level(const QWidget* window) {
    QVariant value = window->property(levelProperty);
    return value.isValid() ? value.toInt() : normalWindowLevel;
}

void WindowLevels::setLevel(QWidget* window, int level) {
    if (WindowLevels::level(window) == level && window->property(levelProperty).isValid()) return;
    window->setProperty(levelProperty, level);
    bool above = level > normalWindowLevel;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == above) return;
    // Changing a window's flags hides it: show it again where it was.
    bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, above);
    if (wasVisible) window->show();
}

void WindowLevels::track(QWidget* window) {
    auto& s = levelState();
    if (!contains(s.tracked, window)) s.tracked.emplace_back(window);
    setLevel(window, normalWindowLevel);
    if (s.observing || !qApp) return;
    s.observing = true;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState applicationState) {
        appActivationChanged(applicationState == Qt::ApplicationActive);
    });
    observeActivations();
}

bool WindowLevels::isTracked(const QWidget* window) { return contains(levelState().tracked, window); }
bool WindowLevels::isLifted(const QWidget* window) { return contains(levelState().lifted, window); }

void WindowLevels::raise(QWidget* window) {
    auto& s = levelState();
    if (frontAppCoversScreen()) {
        setLevel(window, floatingWindowLevel);
        if (!contains(s.lifted, window)) s.lifted.emplace_back(window);
        logDebug([&] { return "windows: " + describe(window) + " lifted over " + frontIdentifier() + ", which covers the screen"; });
    } else if (!contains(s.lifted, window)) {
        setLevel(window, normalWindowLevel);
    }
}

void WindowLevels::didBecomeKey(QWidget* window) {
    if (!isTracked(window)) return;
    logDebug([&] {
        bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
        return "windows: " + describe(window) + " became key (Varnoli " + (active ? "active" : "inactive") + ")";
    });
}

void WindowLevels::appActivationChanged(bool active) {
    auto& s = levelState();
    prune(s.tracked);
    logDebug([&] {
        std::string windows;
        for (const auto& w : s.tracked) {
            if (!w->isVisible()) continue;
            if (!windows.empty()) windows += ", ";
            windows += describe(w);
        }
        return std::string("windows: Varnoli ") + (active ? "active" : "inactive") + " (policy " +
               std::string(ActivationPolicy::word(ActivationPolicy::current())) + "), key=" +
               describe(QApplication::activeWindow()) + ", front=?, windows=[" + windows + "]";
    });
    if (active) return;
    prune(s.lifted);
    auto lifted = std::move(s.lifted);
    s.lifted.clear();
    for (const auto& window : lifted) {
        setLevel(window, normalWindowLevel);
        if (window->isVisible()) window->lower();
        logDebug([&] { return "windows: " + describe(window) + " back down from over a full-screen app"; });
    }
}

std::string WindowLevels::describe(const QWidget* window) {
    if (!window) return describeNoWindow();
    // The window bases carry their class name: they have no meta-object of their own.
    QVariant ownClass = window->property("varnoliClass");
    std::string className = ownClass.isValid() ? ownClass.toString().toStdString() : window->metaObject()->className();
    if (auto colon = className.rfind(':'); colon != std::string::npos) className = className.substr(colon + 1);
    return describeWindow(window->windowTitle().toStdString(), className, level(window), window->isVisible());
}

}  // namespace varnoli
