#include "TebrinAPI/API/AuditLog.h"

#include "TebrinAPI/Foundations/Graphemes.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace varnoli::AuditLog {
namespace {

// The text's user-perceived characters, as byte ranges of the text.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> result;
    size_t start = 0;
    for (size_t end : Graphemes::ends(text)) {
        result.push_back(text.substr(start, end - start));
        start = end;
    }
    return result;
}

UChar32 firstCodePoint(std::string_view character) {
    int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), offset, int32_t(character.size()), c);
    return c;
}

bool isLetterOrNumber(UChar32 c) {
    uint32_t mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool holdsControlOrFormat(std::string_view character) {
    int32_t offset = 0, length = int32_t(character.size());
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), offset, length, c);
        if (c < 0) return true;  // an undecodable byte counts as a control character
        if ((U_GET_GC_MASK(c) & (U_GC_CC_MASK | U_GC_CF_MASK)) != 0) return true;
    }
    return false;
}

std::string jsonString(std::string_view text) { return "\"" + escaped(text) + "\""; }

std::string assemble(const Event& event, bool includeUIDs) {
    std::vector<std::string> parts;
    parts.push_back("\"ts\":" + std::to_string(event.ts));
    parts.push_back("\"method\":" + jsonString(sanitizedName(event.method)));
    parts.push_back("\"path\":" + jsonString(sanitizedPath(event.path)));
    parts.push_back("\"status\":" + std::to_string(event.status));
    if (event.mcpMethod) parts.push_back("\"mcp_method\":" + jsonString(sanitizedName(*event.mcpMethod)));
    if (event.tool) parts.push_back("\"tool\":" + jsonString(sanitizedName(*event.tool)));
    if (event.queryLength) parts.push_back("\"q_len\":" + std::to_string(std::max<int64_t>(0, *event.queryLength)));
    if (event.count) parts.push_back("\"count\":" + std::to_string(*event.count));
    if (event.redacted) parts.push_back("\"redacted\":" + std::to_string(*event.redacted));
    if (event.disclosed) parts.push_back("\"disclosed\":true");
    size_t taken = includeUIDs ? std::min(event.uids.size(), maxUIDs) : 0;
    if (taken > 0) {
        std::string list = "\"uids\":[";
        for (size_t i = 0; i < taken; ++i) list += (i > 0 ? "," : "") + jsonString(sanitizedName(event.uids[i]));
        parts.push_back(list + "]");
    }
    if (taken < event.uids.size()) parts.push_back("\"uids_truncated\":true");
    std::string line = "{";
    for (size_t i = 0; i < parts.size(); ++i) line += (i > 0 ? "," : "") + parts[i];
    return line + "}\n";
}

}  // namespace

Facts facts(const nlohmann::json& object) {
    Facts found;
    if (!object.is_object()) return found;
    if (auto result = object.find("result"); result != object.end() && result->is_object()) {
        auto inner = result->find("structuredContent");
        if (inner != result->end() && inner->is_object()) return facts(*inner);
        return found;
    }
    if (auto items = object.find("items"); items != object.end() && items->is_array()) {
        bool allObjects = true;
        for (const auto& item : *items) allObjects = allObjects && item.is_object();
        if (allObjects) {
            int64_t redacted = 0;
            for (const auto& item : *items) {
                if (auto uid = item.find("uid"); uid != item.end() && uid->is_string())
                    found.uids.push_back(uid->get<std::string>());
                if (auto flag = item.find("redacted"); flag != item.end() && flag->is_boolean() && flag->get<bool>())
                    ++redacted;
            }
            found.count = int64_t(items->size());
            found.redacted = redacted;
            return found;
        }
    }
    if (auto uid = object.find("uid"); uid != object.end() && uid->is_string()) {
        found.uids.push_back(uid->get<std::string>());
        if (auto flag = object.find("redacted"); flag != object.end() && flag->is_boolean())
            found.redacted = flag->get<bool>() ? 1 : 0;
    }
    return found;
}

std::string line(const Event& event) {
    std::string withUIDs = assemble(event, true);
    if (withUIDs.size() <= maxLineBytes) return withUIDs;
    return assemble(event, false);
}

std::string sanitizedName(std::string_view text) {
    std::string result;
    size_t taken = 0;
    for (std::string_view character : characters(text)) {
        if (taken++ == maxNameChars) break;
        UChar32 first = firstCodePoint(character);
        bool kept = (first >= 0 && isLetterOrNumber(first)) || character == "-" || character == "_" ||
                    character == "." || character == "/";
        result += kept ? std::string(character) : "?";
    }
    return result.empty() ? "?" : result;
}

std::string sanitizedPath(std::string_view text) {
    std::string result;
    size_t written = 0;
    for (std::string_view character : characters(text)) {
        if (holdsControlOrFormat(character)) continue;
        if (written == maxPathChars || result.size() + character.size() > maxPathBytes) break;
        result += character;
        ++written;
    }
    return result.empty() ? "?" : result;
}

std::string escaped(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\t': result += "\\t"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '"': result += "\\\""; break;
        case '\\': result += "\\\\"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                result += "\\u00";
                result += hex[(c >> 4) & 0xF];
                result += hex[c & 0xF];
            } else {
                result += c;
            }
        }
    }
    return result;
}

bool shouldRotate(int64_t size) { return size > rotateAtBytes; }

}  // namespace varnoli::AuditLog
