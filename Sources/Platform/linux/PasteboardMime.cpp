/*
 * Translates between pasteboard types and MIME names, with one table serving both directions. A
 * MIME name is compared in its lower-case form without blanks, so the table's own names must be
 * written that way. What the table lacks passes through under its own name, apart from a few names
 * refused as no content. The functions keep no state between calls.
 */
#include "Platform/linux/PasteboardMime.h"

#include "Platform/Pasteboard.h"

#include <algorithm>
#include <cctype>

namespace varnoli::pasteboard_mime {
namespace {

struct Name {
    const char* type;
    const char* mimeType;
    bool offered;  // written when we own the clipboard; the others are only understood
};

// Best name first within each type.
const Name names[] = {
    {pasteboard_type::utf8PlainText, "text/plain;charset=utf-8", true},
    {pasteboard_type::utf8PlainText, "text/plain", true},
    {pasteboard_type::html, "text/html", true},
    {pasteboard_type::rtf, "text/rtf", true},
    {pasteboard_type::rtf, "application/rtf", false},
    {pasteboard_type::png, "image/png", true},
    {pasteboard_type::jpeg, "image/jpeg", true},
    {pasteboard_type::jpeg, "image/jpg", false},
    {pasteboard_type::tiff, "image/tiff", true},
    {pasteboard_type::heic, "image/heic", true},
    {pasteboard_type::heic, "image/heif", false},
    {pasteboard_type::fileURL, "text/uri-list", true},
};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// MIME parameters may be spaced and cased freely: "text/plain; charset=UTF-8".
std::string normalised(const std::string& mimeType) {
    std::string out;
    for (char c : lowered(mimeType))
        if (c != ' ' && c != '\t') out += c;
    return out;
}

// X11 protocol targets are upper-case atom names without a slash: TARGETS, MULTIPLE, UTF8_STRING.
bool isWindowSystemTarget(const std::string& name) {
    // std::all_of is true for an empty range, so the empty name is ruled out first.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isupper(c) || std::isdigit(c) || c == '_';
    });
}

}  // namespace

std::vector<Offer> offersFor(const std::string& type, const std::string& data) {
    std::vector<Offer> offers;
    for (const Name& name : names)
        if (type == name.type && name.offered) offers.push_back({name.mimeType, data});
    if (!offers.empty()) return offers;
    offers.push_back({type, data});
    if (type == pasteboard_type::concealed) offers.push_back({passwordManagerHint, "secret"});
    return offers;
}

std::optional<std::string> typeForMime(const std::string& mimeType) {
    // The table is searched with the tidied key, but a name not found there is returned in the
    // caller's own spelling.
    std::string key = normalised(mimeType);
    for (const Name& name : names)
        if (key == name.mimeType) return name.type;
    if (mimeType == passwordManagerHint || mimeType == "application/x-qt-image" || isWindowSystemTarget(mimeType))
        return std::nullopt;
    return mimeType;
}

bool concealedByHint(std::string_view hintValue) {
    // Only trailing white space is dropped: "secret" followed by a line end counts, while "Secret"
    // does not.
    while (!hintValue.empty() && std::isspace(static_cast<unsigned char>(hintValue.back())))
        hintValue.remove_suffix(1);
    return hintValue == "secret";
}

std::optional<std::string> mimeTypeToRead(const std::string& type, const std::vector<std::string>& offered) {
    // The outer loop is over the table, so its order decides and not that of the offer: from
    // "text/plain" and "text/plain;charset=UTF-8" the second is chosen. The name is returned as it
    // was offered, so that it can be asked for in that spelling.
    for (const Name& name : names) {
        if (type != name.type) continue;
        for (const auto& mimeType : offered)
            if (normalised(mimeType) == name.mimeType) return mimeType;
    }
    // A type without a MIME name travels under its own.
    if (typeForMime(type) == type && std::find(offered.begin(), offered.end(), type) != offered.end()) return type;
    return std::nullopt;
}

std::vector<std::string> splitURIList(std::string_view list) {
    std::vector<std::string> uris;
    while (!list.empty()) {
        size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        // A last line without a line end leaves nothing to go on with; adding 1 to npos would wrap
        // to 0 and split the same text for ever.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (!line.empty() && line.front() != '#') uris.emplace_back(line);
    }
    return uris;
}

std::string joinURIList(const std::vector<std::string>& uris) {
    std::string list;
    // The last line gets its CR LF too, and no URIs give an empty text.
    for (const auto& uri : uris) list += uri + "\r\n";
    return list;
}

}  // namespace varnoli::pasteboard_mime
