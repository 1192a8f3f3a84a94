#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What the program and its whisper helper say to each other over the helper's private socket: one
// request and one reply per connection, each a frame of a four-byte big-endian length and a JSON
// object.
namespace varnoli::WhisperHelperWire {

struct Request {
    std::string operation;  // "load" (the model only) or "transcribe"
    std::string model;
    std::string wav;        // transcribe: a 16 kHz mono 16-bit WAV file
    std::string language;
    std::string prompt;
    std::optional<std::string> vadModel;
    std::optional<int> vadSpeechPadMs;
    int threads = 1;
    std::optional<int> audioContext;
    friend bool operator==(const Request&, const Request&) = default;
};

struct Reply {
    // declined: the helper cannot do this one (its library, the audio's format, the language), and
    // whisper-cli is asked instead; failed: whisper-cli would have failed the same way, with `status`.
    enum class Kind { done, failed, declined };
    Kind kind = Kind::declined;
    std::string text;    // done: the segments, each followed by a line feed
    std::string reason;  // failed, declined
    int status = 0;      // failed
    double loadSeconds = 0;  // the time the model took to load for this request; 0 when it was loaded
    friend bool operator==(const Reply&, const Reply&) = default;
};

// The largest frames read: a request carries a prompt of at most 1 MiB, a reply at most the
// longest transcript that is read.
inline constexpr size_t requestLimit = 2u << 20;
inline constexpr size_t replyLimit = 17u << 20;

std::string encode(const Request& request);
std::string encode(const Reply& reply);
std::optional<Request> decodeRequest(std::string_view body);
std::optional<Reply> decodeReply(std::string_view body);

// A whole frame around `body`.
std::string frame(std::string_view body);
// The body of the first frame in `bytes`; none when it is incomplete, longer than `limit`, or
// followed by anything.
std::optional<std::string> unframe(std::string_view bytes, size_t limit);

enum class ReadStatus { read, closed, tooLong, timedOut };
// Reads one frame from the socket until `deadline`. `closed`: the peer hung up or the socket
// failed before the whole frame came.
ReadStatus readFrame(int fd, size_t limit, std::chrono::steady_clock::time_point deadline, std::string& body);
bool writeFrame(int fd, std::string_view body);

}  // namespace varnoli::WhisperHelperWire
