#include "TebrinAPI/Foundations/UrlComponents.h"

#include "Platform/PercentEncoding.h"

#include <algorithm>
#include <cctype>

namespace varnoli {
namespace {

bool allowedInUrl(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    return std::string_view("\"<>\\^`{|}").find(char(c)) == std::string_view::npos;
}

bool wellEscaped(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
    }
    return true;
}

bool isScheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// Splits "user:password@host:port" into the components; false when the port is not a port.
bool readAuthority(std::string_view authority, UrlComponents& url) {
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view info = authority.substr(0, at);
        auto colon = info.find(':');
        url.user = std::string(info.substr(0, colon));
        if (colon != std::string_view::npos) url.password = std::string(info.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    size_t hostEnd = 0;
    if (authority.starts_with('[')) {
        hostEnd = authority.find(']');
        if (hostEnd == std::string_view::npos) return false;
        ++hostEnd;
    } else {
        hostEnd = std::min(authority.find(':'), authority.size());
    }
    url.host = std::string(authority.substr(0, hostEnd));
    std::string_view rest = authority.substr(hostEnd);
    if (rest.empty()) return true;
    if (rest[0] != ':') return false;
    rest.remove_prefix(1);
    if (rest.empty()) return true;  // "host:" names no port
    if (rest.size() > 5 || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(rest)) > 65535)
        return false;
    url.port = std::string(rest);
    return true;
}

}  // namespace

std::optional<UrlComponents> UrlComponents::parse(std::string_view text) {
    if (!std::all_of(text.begin(), text.end(), [](char c) { return allowedInUrl(static_cast<unsigned char>(c)); }) ||
        !wellEscaped(text))
        return std::nullopt;
    UrlComponents url;
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (auto question = text.find('?'); question != std::string_view::npos) {
        url.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    if (auto colon = text.find(':'); colon != std::string_view::npos && isScheme(text.substr(0, colon)) &&
                                     text.substr(0, colon).find('/') == std::string_view::npos) {
        url.scheme = std::string(text.substr(0, colon));
        text = text.substr(colon + 1);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const size_t end = std::min(text.find('/'), text.size());
        if (!readAuthority(text.substr(0, end), url)) return std::nullopt;
        text = text.substr(end);
    }
    url.path = std::string(text);
    return url;
}

std::string UrlComponents::text() const {
    std::string out;
    if (scheme) out += *scheme + ":";
    if (host) {
        out += "//";
        if (user) out += *user + (password ? ":" + *password : "") + "@";
        out += *host;
        if (port) out += ":" + *port;
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::vector<std::pair<std::string, std::optional<std::string>>> UrlComponents::queryItems() const {
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    if (!query || query->empty()) return items;
    std::string_view rest = *query;
    while (true) {
        const size_t end = std::min(rest.find('&'), rest.size());
        std::string_view item = rest.substr(0, end);
        const size_t equals = item.find('=');
        std::string name = percentDecoded(item.substr(0, equals)).value_or(std::string(item.substr(0, equals)));
        std::optional<std::string> value;
        if (equals != std::string_view::npos)
            value = percentDecoded(item.substr(equals + 1)).value_or(std::string(item.substr(equals + 1)));
        items.emplace_back(std::move(name), std::move(value));
        if (end == rest.size()) break;
        rest = rest.substr(end + 1);
    }
    return items;
}

std::string percentEncoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace varnoli
