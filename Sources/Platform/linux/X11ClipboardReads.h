#pragma once

#include "Platform/Pasteboard.h"

#include <memory>

namespace varnoli {

// Counts the requests other programs make for the content of the CLIPBOARD selection while this
// process owns it, for the programs being watched. On X11 the owner hands its content over on
// demand, and the toolkit answers each request on the main thread: the requests are seen there, as
// they pass on their way to the toolkit. Each request names the window that asks. It is the watched
// program's when the display client that asks also made the program's window (the server gives
// each client a resource base that all its windows share), or when that client runs as a process
// of the program (as the server knows it from the connection): the program's own, another of the
// same program file, or Wine's desktop process, which fetches the clipboard for the Windows
// programs of its prefix. A request for the list of types or the time of ownership reads no
// content and is not counted.
class X11ClipboardReads {
public:
    // Watches from now on; none when the toolkit does not run on an X display.
    static std::unique_ptr<X11ClipboardReads> start();
    virtual ~X11ClipboardReads() = default;
    // Counts the requests of one program from now on, while the count is kept. Any thread.
    virtual std::unique_ptr<ClipboardReads> watch(const ClipboardReader& reader) = 0;

protected:
    X11ClipboardReads() = default;
};

}  // namespace varnoli
