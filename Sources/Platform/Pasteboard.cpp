/*
 * Converts between file URLs and paths. A URL is taken apart before it is decoded, and a path's
 * reserved bytes are escaped, so an absolute path without NUL survives the round trip.
 */
#include "Platform/Pasteboard.h"
#include "Platform/PercentEncoding.h"

#include <cctype>
#include <string_view>
#include <unistd.h>

namespace varnoli {
namespace {

bool isLocalHost(const std::string& host) {
    if (host.empty() || host == "localhost") return true;
    char name[256] = {};
    // The last byte stays zero, so a name cut to fit still ends.
    return ::gethostname(name, sizeof name - 1) == 0 && host == name;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

std::optional<std::string> filePathOfURL(const std::string& url) {
    if (!startsWithNoCase(url, "file:")) return std::nullopt;
    std::string rest = url.substr(5);
    if (rest.rfind("//", 0) == 0) {
        size_t slash = rest.find('/', 2);
        if (slash == std::string::npos || !isLocalHost(rest.substr(2, slash - 2))) return std::nullopt;
        rest = rest.substr(slash);
    }
    // Cut before decoding, so an escaped %3F stays in the file name as a question mark.
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto path = percentDecoded(rest);
    if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::string fileURLOfPath(const std::string& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        bool plain = std::isalnum(c) || std::string_view("/-._~!$&'()*+,;=:@").find(char(c)) != std::string_view::npos;
        // Some locales count bytes above 0x7F as alphanumeric; they are escaped all the same, so é
        // in UTF-8 becomes %C3%A9.
        if (plain && c < 0x80) {
            url += char(c);
        } else {
            url += '%';
            url += digits[c >> 4];
            url += digits[c & 15];
        }
    }
    return url;
}

}  // namespace varnoli
