#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace varnoli {

// Counts the requests other programs make for the content of the CLIPBOARD selection while this
// process owns it. On X11 the owner hands its content over on demand, and the toolkit answers
// each request on the main thread: the count is taken there, as the request passes on its way to
// the toolkit. A request for the list of types or the time of ownership reads no content and is
// not counted.
class X11ClipboardReads {
public:
    // Watches from now on; none when the toolkit does not run on an X display.
    static std::unique_ptr<X11ClipboardReads> start();
    virtual ~X11ClipboardReads() = default;
    // Any thread.
    int64_t count() const { return count_.load(); }

protected:
    X11ClipboardReads() = default;
    std::atomic<int64_t> count_{0};
};

}  // namespace varnoli
