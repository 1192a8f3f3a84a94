#pragma once
#include <string>
#include <string_view>

// The few socket steps the control socket's and the API's servers and clients share.
namespace varnoli::SocketIO {

// Bounds every later receive and send on the socket (connect too, for a client socket).
void setTimeouts(int fd, double receiveSeconds, double sendSeconds);
// Writes every byte, resuming after short writes and interruptions. A peer that hung up gives
// false, never SIGPIPE.
bool writeAll(int fd, std::string_view bytes);
// A connected client socket (close-on-exec) with the time-outs set; -1 when the path is too long
// for a socket address or nothing accepts there.
int connectTo(const std::string& path, double receiveSeconds, double sendSeconds);
// Whether the process at the other end of a Unix-domain connection runs as this user: the
// kernel's word for it, which a peer cannot forge. A failed question is a no.
bool peerIsThisUser(int fd);
// Writes a line of text and a line feed to standard error in one piece.
void printError(std::string_view line);

}  // namespace varnoli::SocketIO
