#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// A release of the operating system the update needs, most significant component first.
struct SystemVersion {
    std::vector<int64_t> components;

    // Trimmed, dot-separated ASCII digits, no empty piece; none otherwise.
    static std::optional<SystemVersion> parse(std::string_view text);
    static SystemVersion make(int64_t major, int64_t minor, int64_t patch) { return {{major, minor, patch}}; }
    std::string text() const;
    // Missing components count as 0, so 14 == 14.0.0.
    friend int compare(const SystemVersion& a, const SystemVersion& b);
    friend bool operator==(const SystemVersion& a, const SystemVersion& b) { return compare(a, b) == 0; }
    friend bool operator<(const SystemVersion& a, const SystemVersion& b) { return compare(a, b) < 0; }
    friend bool operator<=(const SystemVersion& a, const SystemVersion& b) { return compare(a, b) <= 0; }
};

// The feed's description of the newest build: what to show, what to compare and what to download.
struct UpdateManifest {
    static constexpr int64_t currentSchema = 1;
    static constexpr int64_t maxDownloadBytes = 524288000;

    struct ParseError {
        enum class Kind { unsupportedSchema, missingField, invalidField, notAnObject };
        Kind kind;
        std::optional<int64_t> schema;  // unsupportedSchema: the integer read
        std::string field;              // missingField, invalidField: the JSON key
        std::string text() const;
        bool operator==(const ParseError&) const = default;
    };
    struct Parsed;

    std::string shortVersion;
    int64_t buildNumber = 0;
    SystemVersion minimumSystemVersion;
    std::string dmgURL;
    std::string dmgSHA256;
    int64_t dmgSize = 0;
    std::optional<std::string> releaseNotesURL;
    std::optional<std::string> publishedAt;

    static Parsed parse(std::string_view bytes);
    static Parsed parseObject(const nlohmann::json& object);
    // The trimmed text when it is an https address with a host; none otherwise.
    static std::optional<std::string> httpsURL(std::string_view text);
    static std::optional<std::string> normalizedSHA256(std::string_view text);

    bool isNewer(int64_t thanBuild) const { return buildNumber > thanBuild; }
    bool isSupported(const SystemVersion& by) const { return minimumSystemVersion <= by; }
    bool hasExpectedSize(int64_t bytes) const { return bytes == dmgSize; }
    bool hasExpectedDigest(std::string_view hex) const;
    bool operator==(const UpdateManifest&) const = default;
};

// Either a manifest or the first failure.
struct UpdateManifest::Parsed {
    std::optional<UpdateManifest> manifest;
    std::optional<ParseError> error;
};

}  // namespace varnoli
