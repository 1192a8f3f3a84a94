#include "TebrinAPI/Foundations/SocketProbe.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {

std::optional<sockaddr_un> makeSockaddrUn(const std::string& path) {
    constexpr size_t maximumPathBytes = 103;
    static_assert(sizeof(sockaddr_un::sun_path) > maximumPathBytes);
    if (path.size() > maximumPathBytes) return std::nullopt;
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

namespace SocketProbe {
namespace {

bool isRefusal(int error) { return error == ECONNREFUSED || error == ENOENT; }

int wholeMilliseconds(double seconds) {
    // poll() waits forever on a negative time-out; NaN and negatives wait not at all.
    if (!(seconds > 0)) return 0;
    return int(std::min(seconds * 1000.0, 2'000'000'000.0));
}

// A connect that is under way: refused when the pending error says so, else live.
PathState finishConnect(int fd, double timeoutSeconds) {
    pollfd waiting{fd, POLLOUT, 0};
    if (::poll(&waiting, 1, wholeMilliseconds(timeoutSeconds)) <= 0) return PathState::live;
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return PathState::live;
    return isRefusal(pending) ? PathState::stale : PathState::live;
}

PathState connectTo(int fd, const sockaddr_un& address, double timeoutSeconds) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return PathState::live;
    int error = errno;
    if (isRefusal(error)) return PathState::stale;
    if (error == EINPROGRESS) return finishConnect(fd, timeoutSeconds);
    return PathState::live;  // a full backlog (EAGAIN), no access, ...: someone may be there
}

}  // namespace

PathState state(const std::string& path, double timeoutSeconds) {
    auto address = makeSockaddrUn(path);
    if (!address) return PathState::tooLong;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return PathState::vacant;
    if (!S_ISSOCK(status.st_mode)) return PathState::stale;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return PathState::live;
    PathState result = connectTo(fd, *address, timeoutSeconds);
    ::close(fd);
    return result;
}

}  // namespace SocketProbe
}  // namespace varnoli
