#include "tebrin/Remote/RemotePasteWire.h"

#include "Platform/TypeIdentifiers.h"
#include "TebrinAPI/Foundations/Graphemes.h"

#include <cstdio>
#include <set>
#include <unicode/uchar.h>

namespace varnoli::RemotePasteWire {
namespace {

constexpr const char* replacement = "\xEF\xBF\xBD";

// Walks UTF-8 text scalar by scalar; an invalid sequence is one U+FFFD of one byte.
template <typename Visit>
void forEachScalar(std::string_view text, Visit visit) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = text[i];
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        char32_t scalar = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            unsigned char next = text[i + k];
            valid = (next & 0xC0) == 0x80;
            scalar = (scalar << 6) | (next & 0x3F);
        }
        static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid) valid = scalar >= least[length] && scalar <= 0x10FFFF && !(scalar >= 0xD800 && scalar <= 0xDFFF);
        if (!valid) {
            visit(char32_t(0xFFFD), std::string_view(replacement));
            i += 1;
            continue;
        }
        visit(scalar, text.substr(i, length));
        i += length;
    }
}

std::string validUTF8(std::string_view text) {
    std::string out;
    forEachScalar(text, [&](char32_t, std::string_view bytes) { out += bytes; });
    return out;
}

void appendString(std::string& out, std::string_view text) {
    out += '"';
    forEachScalar(text, [&](char32_t scalar, std::string_view bytes) {
        switch (scalar) {
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        default: break;
        }
        if (scalar < 0x20) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(scalar));
            out += escaped;
        } else {
            out += bytes;
        }
    });
    out += '"';
}

// The longest prefix of `text` of at most `limit` bytes that ends on a whole character.
std::string cutToBytes(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t cut = 0;
    for (size_t end : Graphemes::ends(text))
        if (end <= limit) cut = end;
        else break;
    return text.substr(0, cut);
}

struct Reply {
    std::string verb, reason;
};

Reply split(const std::string& line) {
    size_t first = line.find(' ');
    if (first == std::string::npos) return {line, ""};
    size_t second = line.find(' ', first + 1);
    return {line.substr(0, first), line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1)};
}

}  // namespace

std::string header(const std::string& kind, const std::string& cid, bool paste, const std::vector<Target>& targets) {
    std::string out = "{\"v\":" + std::to_string(version) + ",\"kind\":";
    appendString(out, kind);
    out += ",\"cid\":";
    appendString(out, cid);
    out += std::string(",\"paste\":") + (paste ? "true" : "false") + ",\"targets\":[";
    for (size_t i = 0; i < targets.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"name\":";
        appendString(out, targets[i].name);
        out += ",\"mime\":";
        appendString(out, targets[i].mime);
        out += ",\"bytes\":" + std::to_string(targets[i].bytes) + ",\"sha256\":";
        appendString(out, targets[i].sha256);
        out += '}';
    }
    return out + "]}";
}

std::string headerLine(const std::string& kind, const std::string& cid, bool paste, const std::vector<Target>& targets) {
    return header(kind, cid, paste, targets) + "\n";
}

std::optional<std::string> oversizeReason(const std::string& kind, const std::vector<Target>& targets, int64_t headerBytes) {
    if (headerBytes > Limits::maxHeaderBytes) return "header";
    if (int64_t(targets.size()) > Limits::maxTargets) return "targets";
    int64_t total = 0;
    for (const Target& target : targets) {
        if (kind == "text" && target.bytes > Limits::maxTextBytes) return "text";
        if (kind != "text" && target.bytes > Limits::maxTargetBytes) return "target";
        total += target.bytes;
    }
    if (total > Limits::maxTotalBytes) return "total";
    return std::nullopt;
}

bool isValidName(std::string_view name) {
    if (name.empty() || int64_t(name.size()) > Limits::maxNameBytes || name.front() == '.') return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '/') return false;
    return true;
}

std::string safeName(std::string_view name) {
    std::string kept;
    forEachScalar(name, [&](char32_t scalar, std::string_view bytes) {
        if (scalar >= 0x20 && scalar != '/') kept += bytes;
    });
    if (!kept.empty() && kept.front() == '.') kept.insert(kept.begin(), '_');
    kept = cutToBytes(kept, size_t(Limits::maxNameBytes));
    return kept.empty() ? "file" : kept;
}

std::string pathExtension(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return "";
    return std::string(name.substr(dot + 1));
}

std::vector<std::string> uniqued(const std::vector<std::string>& names) {
    std::set<std::string> used;
    std::vector<std::string> out;
    for (const std::string& name : names) {
        std::string chosen = name;
        if (used.count(name)) {
            std::string extension = pathExtension(name);
            std::string base = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
            std::string dotted = extension.empty() ? "" : "." + extension;
            for (int n = 2;; ++n) {
                std::string suffix = "-" + std::to_string(n) + dotted;
                size_t room = size_t(Limits::maxNameBytes) > suffix.size() ? size_t(Limits::maxNameBytes) - suffix.size() : 0;
                chosen = cutToBytes(base, room) + suffix;
                if (!used.count(chosen)) break;
            }
        }
        used.insert(chosen);
        out.push_back(chosen);
    }
    return out;
}

bool isValidMIME(std::string_view mime) {
    if (mime.empty() || int64_t(mime.size()) > Limits::maxMIMEBytes) return false;
    for (unsigned char c : mime)
        if (c < 0x20 || c > 0x7F) return false;
    std::string_view type = mime.substr(0, mime.find(';'));
    size_t slash = type.find('/');
    if (slash == std::string_view::npos || type.find('/', slash + 1) != std::string_view::npos) return false;
    std::string_view major = type.substr(0, slash), minor = type.substr(slash + 1);
    return !major.empty() && !minor.empty() && major.find(' ') == std::string_view::npos &&
           minor.find(' ') == std::string_view::npos;
}

std::string mimeForUTI(const std::string& typeIdentifier) {
    auto mime = TypeIdentifiers::preferredMIMEType(typeIdentifier);
    return mime && isValidMIME(*mime) ? *mime : fallbackMIME;
}

std::string mimeForFileName(const std::string& fileName) {
    if (pathExtension(fileName).empty()) return fallbackMIME;
    auto mime = TypeIdentifiers::mimeTypeForFileName(fileName);
    return mime && isValidMIME(*mime) ? *mime : fallbackMIME;
}

std::string imageTargetName(const std::string& mime) {
    std::string type = mime.substr(0, mime.find(';'));
    while (!type.empty() && type.back() == '/') type.pop_back();
    size_t slash = type.rfind('/');
    std::string subtype = slash == std::string::npos ? type : type.substr(slash + 1);
    if (slash == std::string::npos) subtype.clear();
    bool plain = !subtype.empty();
    forEachScalar(subtype, [&](char32_t scalar, std::string_view) {
        if (scalar == 0xFFFD || !u_isalnum(UChar32(scalar))) plain = false;
    });
    return plain ? "image." + subtype : "image.bin";
}

Decision parseDecision(const std::optional<std::string>& line) {
    if (!line) return {Decision::Kind::unknown, ""};
    Reply reply = split(*line);
    if (reply.verb == "need") return {Decision::Kind::need, ""};
    if (reply.verb == "have") return {Decision::Kind::have, ""};
    if (reply.verb == "too-large") return {Decision::Kind::tooLarge, reply.reason};
    if (reply.verb == "refused") return {Decision::Kind::refused, reply.reason};
    return {Decision::Kind::unknown, *line};
}

Outcome parseOutcome(const std::optional<std::string>& line) {
    if (!line) return {Outcome::Kind::unknown, ""};
    Reply reply = split(*line);
    if (reply.verb == "ok") return {Outcome::Kind::ok, reply.reason};
    if (reply.verb == "failed") return {Outcome::Kind::failed, reply.reason};
    return {Outcome::Kind::unknown, *line};
}

std::optional<std::string> replyLine(const std::function<std::optional<unsigned char>()>& next) {
    std::string bytes;
    for (int64_t count = 0; count < Limits::maxReplyBytes; ++count) {
        auto byte = next();
        if (!byte) return std::nullopt;
        if (*byte == '\n') {
            if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
            return validUTF8(bytes);
        }
        bytes += char(*byte);
    }
    return std::nullopt;
}

}  // namespace varnoli::RemotePasteWire
