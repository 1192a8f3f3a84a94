#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The byte-level HTTP/1.1 framing of the local API: where a request head ends, the parsed head,
// query strings, and the head of every response. Pure functions, callable from any thread.
namespace varnoli::HTTPWire {

struct Head {
    std::string method;                         // as the request line wrote it
    std::string path;                           // before the first "?", percent-decoded
    std::map<std::string, std::string> query;   // first occurrence of a key wins
    std::map<std::string, std::string> headers; // names lower-cased; the last line of a name wins
    std::string version;                        // the request line's third token, e.g. "HTTP/1.0"; may be empty
    bool operator==(const Head&) const = default;
};

// Offset of the first CR LF CR LF, or none when the bytes hold no such sequence.
std::optional<size_t> findHeaderEnd(std::string_view bytes);
// The head without its final CR LF CR LF; none when it is not UTF-8 or holds a NUL, its request
// line has fewer than two tokens, a header line has no ":" or an empty name, or two
// Content-Length lines differ.
std::optional<Head> parseHead(std::string_view bytes);
std::map<std::string, std::string> parseQuery(std::string_view query);
// Percent-decoded; unchanged when a "%" lacks two hex digits or the bytes are not UTF-8.
std::string percentDecoded(std::string_view text);
// The complete response head, blank line included; an "Allow" line when `allow` is not empty.
std::string responseHead(int status, std::string_view contentType, int64_t contentLength, bool keepAlive,
                         std::string_view allow = {});
// The interim answer to a request that waits with "Expect: 100-continue" before sending its body.
std::string continueHead();
// Whether the connection stays open after answering: "Connection: close" ends it; an HTTP/1.0
// request keeps it only when it asked for "keep-alive".
bool keepsAlive(const Head& head);
// The request waits for the interim answer before it sends its body.
bool expectsContinue(const Head& head);
std::string_view reason(int status);

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isUTF8(std::string_view bytes);

}  // namespace varnoli::HTTPWire
