#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnoli {

// The parts of an absolute or relative URL as RFC 3986 splits it, each as written (nothing decoded
// or case-folded). A text with a blank, a control character, a byte outside ASCII, a bad percent
// escape or a bad port is no URL.
struct UrlComponents {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;   // an IPv6 literal keeps its brackets
    std::optional<std::string> port;   // digits
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static std::optional<UrlComponents> parse(std::string_view text);
    // The URL written back from its parts.
    std::string text() const;
    // The query's items in order, percent-decoded ("+" stays "+"); an item without "=" has no value.
    std::vector<std::pair<std::string, std::optional<std::string>>> queryItems() const;
};

// Every byte but the 66 unreserved characters of RFC 3986 as "%" and two upper-case hex digits.
std::string percentEncoded(std::string_view text);

}  // namespace varnoli
