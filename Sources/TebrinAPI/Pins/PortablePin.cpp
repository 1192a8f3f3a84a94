#include "TebrinAPI/Pins/PortablePin.h"

#include "TebrinAPI/Foundations/Base64.h"
#include "TebrinAPI/History/ContentID.h"

namespace varnoli {

PortablePin PortablePin::textPin(std::string text, std::string key, std::optional<std::string> name) {
    std::string cid = ContentID::text(text);
    return {std::move(key), std::string(ContentID::kindText), std::move(text), std::nullopt, std::move(name),
            std::move(cid)};
}

PortablePin PortablePin::imagePin(const std::vector<Representation>& types, std::optional<int64_t> width,
                                  std::optional<int64_t> height, std::string key, std::optional<std::string> name) {
    PortableImage image{{}, width, height};
    for (const auto& [type, bytes] : types) image.types[type] = Base64::encode(bytes);
    return {std::move(key), std::string(ContentID::kindImage), std::nullopt, std::move(image), std::move(name),
            ContentID::image(types)};
}

std::optional<std::vector<PortablePin::Representation>> PortablePin::imageRepresentations() const {
    if (!image || image->types.empty()) return std::nullopt;
    std::vector<Representation> representations;
    for (const auto& [type, encoded] : image->types) {  // the map is sorted by type
        std::optional<std::string> bytes = Base64::decode(encoded);
        if (!bytes || bytes->empty()) return std::nullopt;
        representations.emplace_back(type, std::move(*bytes));
    }
    return representations;
}

bool PortablePin::isValid() const {
    if (key.empty()) return false;
    if (kind == ContentID::kindText) return text && !text->empty() && ContentID::text(*text) == cid;
    if (kind != ContentID::kindImage) return false;
    std::optional<std::vector<Representation>> representations = imageRepresentations();
    if (!representations) return false;
    for (const auto& [type, bytes] : *representations) {
        // The type names a file in the row's blob folder.
        if (type.find('/') != std::string::npos || type.starts_with('.')) return false;
    }
    return ContentID::image(*representations) == cid;
}

}  // namespace varnoli
