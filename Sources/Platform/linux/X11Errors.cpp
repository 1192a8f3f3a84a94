#include "Platform/linux/X11Errors.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>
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

int takeLast(Display* display) {
    std::lock_guard lock(errorsMutex);
    auto found = lastErrors.find(display);
    if (found == lastErrors.end()) return 0;
    return std::exchange(found->second, 0);
}

}  // namespace varnoli::X11Errors
