#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How pasteboard type identifiers travel on the X11 clipboard: as MIME types, the names that other
// Linux programs offer and ask for.
namespace varnoli::pasteboard_mime {

// KDE's marker of a password manager's copy; its value "secret" means the content is concealed.
inline constexpr const char* passwordManagerHint = "x-kde-passwordManagerHint";

struct Offer {
    std::string mimeType;
    std::string data;
};

// What to offer for one type and its bytes. A plain text goes out under both text names, a
// concealed marker also as the password-manager hint; a type without a MIME name keeps its own.
// File URLs are gathered into one text/uri-list by the caller, not here.
std::vector<Offer> offersFor(const std::string& type, const std::string& data);

// The type a MIME type stands for; none for the window system's own targets (TARGETS, MULTIPLE,
// TIMESTAMP ...) and toolkit-internal names, and for the password-manager hint, which counts only
// with its value (concealedByHint).
std::optional<std::string> typeForMime(const std::string& mimeType);
bool concealedByHint(std::string_view hintValue);

// Which of the offered MIME types to read for a type's bytes: the best one that carries it.
std::optional<std::string> mimeTypeToRead(const std::string& type, const std::vector<std::string>& offered);

// A text/uri-list: one URI per line, "#" lines are comments, lines end in CR LF.
std::vector<std::string> splitURIList(std::string_view list);
std::string joinURIList(const std::vector<std::string>& uris);

}  // namespace varnoli::pasteboard_mime
