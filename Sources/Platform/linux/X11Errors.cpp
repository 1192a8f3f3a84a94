#include "Platform/linux/X11Errors.h"

#include "Platform/DisplayLoss.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unistd.h>
#include <utility>

// Xlib's internals, for the output buffer of a lost connection; last, since it defines min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace varnoli::X11Errors {
namespace {

std::mutex errorsMutex;
std::map<Display*, int> lastErrors;  // the watched connections and their last error

int record(Display* display, XErrorEvent* event) {
    std::lock_guard lock(errorsMutex);
    if (auto watched = lastErrors.find(display); watched != lastErrors.end()) watched->second = event->error_code;
    return 0;
}

// Once a connection is lost, Xlib can no longer take the socket to send a request, and a request
// that does not fit its (then empty) buffer is written through a null pointer. The toolkit goes on
// making requests (a window's title) until the program has ended, so a lost connection gets a
// buffer of its own that every request is dropped from as soon as it is made. Xlib frees it with
// the display; the old buffer is left, as Xlib may still hold it.
constexpr size_t lostBufferSize = 64 * 1024;

int dropRequests(Display* display) {
    display->bufptr = display->buffer;
    return 0;
}

void keepRequestsFromFailing(Display* display) {
    if (display->bufmax - display->buffer >= std::ptrdiff_t(lostBufferSize)) return;  // done already
    char* room = static_cast<char*>(std::calloc(1, lostBufferSize));
    if (!room) return;
    display->buffer = display->bufptr = room;
    display->bufmax = room + lostBufferSize;
    display->synchandler = dropRequests;
    display->savedsynchandler = dropRequests;
}

// Called in place of ending the process.
void connectionLost(Display* display, void* lost) {
    keepRequestsFromFailing(display);
    if (lost) static_cast<std::atomic<bool>*>(lost)->store(true);
    DisplayLoss::report();
}

// The process-wide first step of a broken connection. The program's own connections go on to their
// step above. A connection a library opened for itself (the accessibility library reads its bus's
// address over one, on a thread of its own) has Xlib's step, which ends the process from that thread
// in the middle of the quit steps; a library's thread therefore reports the loss and waits here for
// the quit to end the process. (Xlib's own first step would print, the toolkit's would end the process.)
int quietly(Display* display) {
    if (display->exit_handler == connectionLost || ::gettid() == ::getpid()) return 0;
    DisplayLoss::report();
    for (;;) ::pause();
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
