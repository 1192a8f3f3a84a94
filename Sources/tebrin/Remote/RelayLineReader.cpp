#include "tebrin/Remote/RelayLineReader.h"

#include "tebrin/Foundations/Logger.h"

#include <cerrno>
#include <unicode/utf8.h>
#include <unistd.h>

namespace varnoli {
namespace {

bool isValidUTF8(const std::string& text) {
    int32_t i = 0, length = int32_t(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> RelayLineReader::readLine() {
    size_t scanned = 0;
    for (;;) {
        size_t feed = buffer.find('\n', scanned);
        if (feed != std::string::npos) {
            std::string line = buffer.substr(0, feed);
            buffer.erase(0, feed + 1);
            return isValidUTF8(line) ? line : std::string();
        }
        scanned = buffer.size();
        std::string chunk(chunkBytes, '\0');  // on the heap: readers may run on small stacks
        ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        buffer.append(chunk.data(), size_t(got));
        if (buffer.size() > maxLineBytes) {
            appLog().log(LogLevel::error,
                         "relay: a line exceeded " + std::to_string(maxLineBytes) + " bytes; closing the channel");
            return std::nullopt;
        }
    }
}

}  // namespace varnoli
