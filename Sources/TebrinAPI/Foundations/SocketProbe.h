#pragma once
#include <optional>
#include <string>
#include <sys/un.h>

namespace varnoli {

// The address of a Unix-domain socket at `path`, or none when its UTF-8 bytes are more than 103:
// the limit the control and API sockets keep on every platform, below Linux's 108-byte field.
// The bytes are followed by a NUL and the rest is zero; connect and bind pass the whole size.
std::optional<sockaddr_un> makeSockaddrUn(const std::string& path);

// Tells, before binding a socket path, whether it is free, left behind by a process that died,
// or served by a running instance.
namespace SocketProbe {

enum class PathState {
    vacant,  // nothing exists at the path
    stale,   // a file that is no socket, or a socket that refuses connections: unlink it and bind
    live,    // a process accepts, or may accept, connections there: do not bind
    // The path is too long for a socket address (see makeSockaddrUn), whatever is there: the
    // socket can be neither reached nor bound, so the caller reports "socket path too long"
    // instead of treating it as another running instance.
    tooLong,
};

// The time-out every caller passes to state().
inline constexpr double probeTimeoutSeconds = 2.0;

// Never fails: every doubt other than a too-long path is `live`, so that a running instance is
// never displaced. Blocks for at most the time-out (whole milliseconds; a negative one counts as 0).
PathState state(const std::string& path, double timeoutSeconds);

}  // namespace SocketProbe
}  // namespace varnoli
