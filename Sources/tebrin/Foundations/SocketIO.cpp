/*
 * Wraps the blocking socket calls that the two ends of a Unix-domain connection need. connectTo
 * hands its caller an open descriptor to write to and close, while peerIsThisUser lets an
 * accepting side check who connected. Failures come back as false or -1, and connectTo closes what
 * it opened before it reports one.
 */
#include "tebrin/Foundations/SocketIO.h"

#include "TebrinAPI/Foundations/SocketProbe.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace varnoli::SocketIO {
namespace {

timeval timevalOf(double seconds) {
    timeval value{};
    // Negated so that NaN ends up here too, instead of reaching the integer casts below.
    if (!(seconds > 0)) return value;  // zero: no time-out
    value.tv_sec = time_t(seconds);
    // The fraction in microseconds: 2.5 seconds gives tv_sec 2 and tv_usec 500000.
    value.tv_usec = suseconds_t((seconds - std::floor(seconds)) * 1e6);
    return value;
}

}  // namespace

void setTimeouts(int fd, double receiveSeconds, double sendSeconds) {
    timeval receive = timevalOf(receiveSeconds);
    timeval send = timevalOf(sendSeconds);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
}

bool writeAll(int fd, std::string_view bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // An expired send time-out also lands here. Part of the bytes may have gone out by then,
        // so false does not mean that nothing was sent.
        if (n <= 0) return false;
        written += size_t(n);
    }
    return true;
}

int connectTo(const std::string& path, double receiveSeconds, double sendSeconds) {
    auto address = makeSockaddrUn(path);
    if (!address) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Set before connecting, because the send time-out also limits how long connect waits on a
    // full backlog.
    setTimeouts(fd, receiveSeconds, sendSeconds);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
    return peer.uid == ::geteuid();
}

void printError(std::string_view line) {
    std::string text(line);
    text += '\n';
    // The write below bypasses stdio, so text still buffered there goes out first to keep the
    // order.
    std::fflush(stderr);
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += size_t(n);
    }
}

}  // namespace varnoli::SocketIO
