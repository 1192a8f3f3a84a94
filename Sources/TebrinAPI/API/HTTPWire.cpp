#include "TebrinAPI/API/HTTPWire.h"

#include "Platform/PercentEncoding.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <vector>

namespace varnoli::HTTPWire {
namespace {

bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Letter case of the whole text; non-ASCII text goes through ICU's root-locale mapping.
std::string cased(std::string_view text, bool upper) {
    if (isASCII(text)) {
        std::string result(text);
        for (char& c : result) {
            if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        return result;
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    if (upper) unicode.toUpper(icu::Locale::getRoot());
    else unicode.toLower(icu::Locale::getRoot());
    std::string result;
    return unicode.toUTF8String(result);
}

// The tab and the space separators (general category Zs), as UTF-8.
constexpr std::array<std::string_view, 18> blanks = {
    "\t",     " ",      "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};

std::string_view trimmedBlanks(std::string_view text) {
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        for (std::string_view blank : blanks) {
            if (text.starts_with(blank)) text.remove_prefix(blank.size()), changed = true;
            if (text.ends_with(blank)) text.remove_suffix(blank.size()), changed = true;
        }
    }
    return text;
}

std::optional<std::string> decoded(std::string_view text) {
    std::optional<std::string> result = varnoli::percentDecoded(text);
    if (!result || !isUTF8(*result)) return std::nullopt;
    return result;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    for (size_t start = 0;;) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

std::string plusAsSpace(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c == '+') c = ' ';
    return result;
}

}  // namespace

bool isUTF8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        unsigned char second = bytes[i + 1];
        unsigned char low = 0x80, high = 0xBF;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;  // no surrogates
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        if (second < low || second > high) return false;
        for (size_t k = 2; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

std::optional<size_t> findHeaderEnd(std::string_view bytes) {
    size_t at = bytes.find("\r\n\r\n");
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

std::optional<Head> parseHead(std::string_view bytes) {
    // A NUL cannot stand in a request line or a header: what reads it next may stop there.
    if (!isUTF8(bytes) || bytes.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> lines = split(bytes, "\r\n");
    std::vector<std::string_view> tokens;
    for (std::string_view token : split(lines.front(), " "))
        if (!token.empty()) tokens.push_back(token);
    if (tokens.size() < 2) return std::nullopt;

    Head head;
    // Methods are case-sensitive: "get" is no method of this server, not a GET.
    head.method = std::string(tokens[0]);
    if (tokens.size() > 2) head.version = std::string(tokens[2]);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.empty()) continue;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        std::string name = cased(trimmedBlanks(line.substr(0, colon)), false);
        if (name.empty()) return std::nullopt;
        std::string value(trimmedBlanks(line.substr(colon + 1)));
        // Two lengths that differ leave the body's end to whoever reads it next: refused.
        if (auto earlier = head.headers.find(name); name == "content-length" && earlier != head.headers.end() &&
                                                    earlier->second != value)
            return std::nullopt;
        head.headers[name] = std::move(value);
    }
    std::string_view target = tokens[1];
    size_t question = target.find('?');
    std::string_view rawPath = target.substr(0, question);
    std::string_view rawQuery = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    head.path = percentDecoded(rawPath);
    head.query = parseQuery(rawQuery);
    return head;
}

std::map<std::string, std::string> parseQuery(std::string_view query) {
    std::map<std::string, std::string> result;
    for (std::string_view piece : split(query, "&")) {
        if (piece.empty()) continue;
        size_t equals = piece.find('=');
        std::string key = plusAsSpace(piece.substr(0, equals));
        std::string value = equals == std::string_view::npos ? std::string() : plusAsSpace(piece.substr(equals + 1));
        key = decoded(key).value_or(key);
        value = decoded(value).value_or(value);
        if (key.empty()) continue;
        result.emplace(std::move(key), std::move(value));  // an existing key keeps its first value
    }
    return result;
}

std::string percentDecoded(std::string_view text) { return decoded(text).value_or(std::string(text)); }

std::string responseHead(int status, std::string_view contentType, int64_t contentLength, bool keepAlive,
                         std::string_view allow) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n";
    head += "Content-Type: " + std::string(contentType) + "\r\n";
    head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    if (!allow.empty()) head += "Allow: " + std::string(allow) + "\r\n";
    head += std::string("Connection: ") + (keepAlive ? "keep-alive" : "close") + "\r\n\r\n";
    return head;
}

std::string continueHead() { return "HTTP/1.1 100 Continue\r\n\r\n"; }

bool keepsAlive(const Head& head) {
    bool close = false, keepAlive = false;
    if (auto field = head.headers.find("connection"); field != head.headers.end()) {
        for (std::string_view token : split(field->second, ",")) {
            std::string option = cased(trimmedBlanks(token), false);
            close = close || option == "close";
            keepAlive = keepAlive || option == "keep-alive";
        }
    }
    if (close) return false;
    return head.version != "HTTP/1.0" || keepAlive;
}

bool expectsContinue(const Head& head) {
    auto field = head.headers.find("expect");
    return field != head.headers.end() && head.version != "HTTP/1.0" && cased(field->second, false) == "100-continue";
}

std::string_view reason(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return "Status";
    }
}

}  // namespace varnoli::HTTPWire
