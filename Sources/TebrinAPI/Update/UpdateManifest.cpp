#include "TebrinAPI/Update/UpdateManifest.h"

#include "Platform/BoundedJson.h"
#include "TebrinAPI/Foundations/PlistValue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace varnoli {
namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

using Kind = UpdateManifest::ParseError::Kind;
UpdateManifest::Parsed fail(Kind kind, std::string field = {}, std::optional<int64_t> schema = {}) {
    return {std::nullopt, UpdateManifest::ParseError{kind, schema, std::move(field)}};
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<int64_t> integerAt(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = member(object, key);
    return value ? PlistValue::integerNumber(*value) : std::nullopt;
}

const std::string* stringAt(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = member(object, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::optional<SystemVersion> SystemVersion::parse(std::string_view text) {
    text = trimmed(text);
    if (text.empty()) return std::nullopt;
    SystemVersion version;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string_view piece = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        int64_t value = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        version.components.push_back(value);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return version;
}

std::string SystemVersion::text() const {
    std::string out;
    for (size_t i = 0; i < components.size(); ++i) out += (i ? "." : "") + std::to_string(components[i]);
    return out;
}

int compare(const SystemVersion& a, const SystemVersion& b) {
    size_t count = std::max(a.components.size(), b.components.size());
    for (size_t i = 0; i < count; ++i) {
        int64_t x = i < a.components.size() ? a.components[i] : 0;
        int64_t y = i < b.components.size() ? b.components[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string UpdateManifest::ParseError::text() const {
    switch (kind) {
    case Kind::unsupportedSchema:
        return "unsupportedSchema(" + (schema ? std::to_string(*schema) : std::string("nil")) + ")";
    case Kind::missingField: return "missingField(" + field + ")";
    case Kind::invalidField: return "invalidField(" + field + ")";
    case Kind::notAnObject: return "notAnObject";
    }
    return "notAnObject";
}

std::optional<std::string> UpdateManifest::httpsURL(std::string_view text) {
    text = trimmed(text);
    if (text.empty()) return std::nullopt;
    // Nothing an address may not hold unescaped: controls, blanks, quotes, angle brackets.
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '`') return std::nullopt;
    auto colon = text.find(':');
    if (colon == std::string_view::npos || lower(text.substr(0, colon)) != "https") return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host.substr(0, close + 1);
    } else if (auto portColon = host.find(':'); portColon != std::string_view::npos) {
        std::string_view port = host.substr(portColon + 1);
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        host = host.substr(0, portColon);
    }
    if (host.empty()) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> UpdateManifest::normalizedSHA256(std::string_view text) {
    std::string digest = lower(trimmed(text));
    if (digest.size() != 64) return std::nullopt;
    for (char c : digest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return digest;
}

bool UpdateManifest::hasExpectedDigest(std::string_view hex) const { return lower(hex) == dmgSHA256; }

UpdateManifest::Parsed UpdateManifest::parse(std::string_view bytes) {
    nlohmann::json document = BoundedJson::parse(bytes);
    if (document.is_discarded() || !document.is_object()) return fail(Kind::notAnObject);
    return parseObject(document);
}

UpdateManifest::Parsed UpdateManifest::parseObject(const nlohmann::json& object) {
    if (!object.is_object()) return fail(Kind::notAnObject);
    auto schema = integerAt(object, "schema");
    if (!schema) return fail(Kind::unsupportedSchema);
    if (*schema != currentSchema) return fail(Kind::unsupportedSchema, {}, schema);

    UpdateManifest manifest;
    const std::string* shortVersion = stringAt(object, "shortVersion");
    if (!shortVersion || trimmed(*shortVersion).empty()) return fail(Kind::missingField, "shortVersion");
    manifest.shortVersion = std::string(trimmed(*shortVersion));

    auto build = integerAt(object, "buildNumber");
    if (!build) return fail(Kind::missingField, "buildNumber");
    if (*build < 1) return fail(Kind::invalidField, "buildNumber");
    manifest.buildNumber = *build;

    const std::string* minimum = stringAt(object, "minimumSystemVersion");
    if (!minimum) return fail(Kind::missingField, "minimumSystemVersion");
    auto version = SystemVersion::parse(*minimum);
    if (!version) return fail(Kind::invalidField, "minimumSystemVersion");
    manifest.minimumSystemVersion = *version;

    const std::string* url = stringAt(object, "dmgURL");
    if (!url) return fail(Kind::missingField, "dmgURL");
    auto https = httpsURL(*url);
    if (!https) return fail(Kind::invalidField, "dmgURL");
    manifest.dmgURL = *https;

    const std::string* digest = stringAt(object, "dmgSHA256");
    if (!digest) return fail(Kind::missingField, "dmgSHA256");
    auto sha = normalizedSHA256(*digest);
    if (!sha) return fail(Kind::invalidField, "dmgSHA256");
    manifest.dmgSHA256 = *sha;

    auto size = integerAt(object, "dmgSize");
    if (!size) return fail(Kind::missingField, "dmgSize");
    if (*size < 1 || *size > maxDownloadBytes) return fail(Kind::invalidField, "dmgSize");
    manifest.dmgSize = *size;

    if (const std::string* notes = stringAt(object, "releaseNotesURL")) manifest.releaseNotesURL = httpsURL(*notes);
    if (const std::string* published = stringAt(object, "publishedAt"); published && !trimmed(*published).empty())
        manifest.publishedAt = std::string(trimmed(*published));
    return {manifest, std::nullopt};
}

}  // namespace varnoli
