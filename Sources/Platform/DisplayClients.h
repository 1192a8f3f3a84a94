#pragma once
#include <optional>
#include <set>

namespace varnoli {

// The programs connected to this program's display server.
namespace DisplayClients {

// The process ids of the server's clients as the server knows them. None when the server cannot
// tell: no X display (the offscreen platform), a server without the X-Resource extension, or one
// that does not see this process among them (a display over the network, another pid namespace),
// whose ids would mean other processes.
std::optional<std::set<int>> processIds();

}  // namespace DisplayClients
}  // namespace varnoli
