#pragma once
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace varnoli {

// The control socket of the data folder.
std::string controlSocketPath();

}  // namespace varnoli

// A command-line process's side of the control socket: one exchange per connection.
namespace varnoli::SocketClient {

// How long a client waits to connect and write and for the answer to a word, and for the reply to
// a request.
inline constexpr double sendTimeoutSeconds = 5;
inline constexpr double replyTimeoutSeconds = 60;

enum class Delivery {
    taken,        // the instance answered that it took the word
    unreachable,  // nothing accepts on the socket
    unanswered,   // connected, but the word was not written or the instance did not answer in time
};

// Sends a command word and a line feed and waits for the instance's "ok" and line feed.
Delivery send(const std::string& word, const std::string& path);
// Sends one JSON object and a line feed and reads the reply up to its line feed; none when the
// instance cannot be reached, gives no reply, or the reply is not one JSON object.
std::optional<nlohmann::json> request(const nlohmann::json& object, const std::string& path);

}  // namespace varnoli::SocketClient
