#pragma once
#include <functional>
#include <string>

class QWidget;

namespace varnoli {
class FrontmostApplication;
}

namespace varnoli {

// Keeps the system's windows at normal level, lifts one over a full-screen application when it is
// opened and lowers it again when the system stops being the active application. The level is the
// window manager's "keep above" hint: levels above normal set it. Main thread only.
namespace WindowLevels {

void track(QWidget* window);
void raise(QWidget* window);
void didBecomeKey(QWidget* window);
void appActivationChanged(bool active);
bool isTracked(const QWidget* window);
bool isLifted(const QWidget* window);
std::string describe(const QWidget* window);

int level(const QWidget* window);
void setLevel(QWidget* window, int level);

// Whether the application in front covers a whole screen; false until useFrontmost() is called.
extern std::function<bool()> frontAppCoversScreen;
// Answers frontAppCoversScreen from the desktop's application in front and its windows, and, once a
// window is tracked, logs each application the desktop activates while one of them is visible;
// `frontmost` must live as long as the windows.
void useFrontmost(FrontmostApplication& frontmost);

}  // namespace WindowLevels

}  // namespace varnoli
