#pragma once
#include "TebrinAPI/Pins/PortablePin.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnoli {

// The portable file of favourites that export writes and import reads, on this machine or another.
// Pure values: callers hand in a file's bytes and write out the bytes returned.
struct PinsDocument {
    static constexpr std::string_view formatName = "varnoli-pins";
    static constexpr int64_t currentVersion = 1;
    static constexpr std::string_view fileExtension = "varnolipins";
    static constexpr std::string_view typeIdentifier = "jp.varnoli.pins";
    static constexpr size_t maxBytes = 50 * 1024 * 1024;  // the largest document read or written

    struct ReadError {
        enum class Kind { newerVersion, tooLarge, notPinsFile };
        Kind kind = Kind::notPinsFile;
        int64_t version = 0;  // the file's version, for `newerVersion` only

        static ReadError newerVersion(int64_t version) { return {Kind::newerVersion, version}; }
        static ReadError tooLarge() { return {Kind::tooLarge, 0}; }
        static ReadError notPinsFile() { return {Kind::notPinsFile, 0}; }
        bool operator==(const ReadError&) const = default;
    };

    std::string format{formatName};
    int64_t version = currentVersion;
    std::string exportedAt;          // made by timestamp(); as the file held it when decoded
    std::optional<std::string> app;  // "Varnoli <version> (<build>)"
    std::vector<PortablePin> pins;   // in the order of the history's pin list

    PinsDocument() = default;
    PinsDocument(std::chrono::system_clock::time_point exportedAt, std::optional<std::string> app,
                 std::vector<PortablePin> pins);

    // "yyyy-MM-ddTHH:mm:ssZ" in UTC, without fractional seconds.
    static std::string timestamp(std::chrono::system_clock::time_point moment);
    static std::variant<PinsDocument, ReadError> decode(std::string_view bytes);
    // Indented JSON with sorted keys, "/" unescaped, absent fields left out. None only when a text is
    // not valid UTF-8. The size limit is the caller's to check.
    std::optional<std::string> encoded() const;

    bool operator==(const PinsDocument&) const = default;
};

}  // namespace varnoli
