#pragma once
#include "TebrinAPI/History/ContentID.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// The content of an image pin in a pins document.
struct PortableImage {
    std::map<std::string, std::string> types;  // pasteboard type -> the representation's bytes in Base64
    std::optional<int64_t> width;
    std::optional<int64_t> height;

    bool operator==(const PortableImage&) const = default;
};

// One pin of a pins document. It carries its content, so another machine can rebuild the row and
// check by the content identifier that nothing was damaged on the way.
struct PortablePin {
    using Representation = ContentID::Representation;  // (pasteboard type, bytes)

    std::string key;   // the pin's stable identity; never empty in a usable pin
    std::string kind;  // "text" or "image"
    std::optional<std::string> text;
    std::optional<PortableImage> image;
    std::optional<std::string> name;  // display name
    std::string cid;   // content identifier of the content

    // Stands for a pin entry of a file that could not be read: never valid, keeps its place.
    static PortablePin malformed() { return {}; }
    static PortablePin textPin(std::string text, std::string key, std::optional<std::string> name);
    // A later representation of the same type replaces an earlier one.
    static PortablePin imagePin(const std::vector<Representation>& types, std::optional<int64_t> width,
                                std::optional<int64_t> height, std::string key, std::optional<std::string> name);

    // The image's representations sorted by type and decoded; none without an image, with no
    // representation, or when one does not decode (strictly) to at least one byte.
    std::optional<std::vector<Representation>> imageRepresentations() const;
    // Whether an importer may use the pin: a key, and content that matches `cid`.
    bool isValid() const;

    bool operator==(const PortablePin&) const = default;
};

}  // namespace varnoli
