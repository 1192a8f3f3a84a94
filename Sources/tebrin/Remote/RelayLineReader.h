#pragma once
#include <optional>
#include <string>

namespace varnoli {

// Blocking reader of the relay connection's output, one line at a time. A line longer than the
// cap ends the reading, so a peer cannot make us hold more than that much unfinished line.
class RelayLineReader {
public:
    static constexpr size_t chunkBytes = 65'536;
    static constexpr size_t maxLineBytes = 4'194'304;

    explicit RelayLineReader(int fd) : fd(fd) {}
    // The next line without its line feed (empty when it is not valid UTF-8); none at the end of
    // the stream, on a read error or when a line grew past the cap.
    std::optional<std::string> readLine();

    int fd;
    std::string buffer;
};

}  // namespace varnoli
