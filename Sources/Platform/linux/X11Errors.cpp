#include "Platform/linux/X11Errors.h"

#include "Platform/DisplayLoss.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace varnoli::X11Errors {
namespace {

std::mutex errorsMutex;
std::map<Display*, int> lastErrors;  // the watched connections and their last error

int record(Display* display, XErrorEvent* event) {
    std::lock_guard lock(errorsMutex);
    if (auto watched = lastErrors.find(display); watched != lastErrors.end()) watched->second = event->error_code;
    return 0;
}

// The process-wide first step of a broken connection: nothing here, the connection's own step
// below decides. (Xlib's own would print and the toolkit's would end the process.)
int quietly(Display*) { return 0; }

// Called in place of ending the process.
void connectionLost(Display*, void* lost) {
    if (lost) static_cast<std::atomic<bool>*>(lost)->store(true);
    DisplayLoss::report();
}

}  // namespace

void install() {
    static std::once_flag installed;
    std::call_once(installed, [] { XSetErrorHandler(record); });
}

void watch(Display* display) {
    std::lock_guard lock(errorsMutex);
    lastErrors[display] = 0;
}

void unwatch(Display* display) {
    std::lock_guard lock(errorsMutex);
    lastErrors.erase(display);
}

void watchConnection(Display* display, std::atomic<bool>* lost) {
    if (!display) return;
    XSetIOErrorHandler(quietly);
    XSetIOErrorExitHandler(display, connectionLost, lost);
}

void closeConnection(Display* display, bool lost) {
    if (!display) return;
    unwatch(display);
    if (lost) ::close(ConnectionNumber(display));
    else XCloseDisplay(display);
}

int takeLast(Display* display) {
    std::lock_guard lock(errorsMutex);
    auto found = lastErrors.find(display);
    if (found == lastErrors.end()) return 0;
    return std::exchange(found->second, 0);
}

}  // namespace varnoli::X11Errors
