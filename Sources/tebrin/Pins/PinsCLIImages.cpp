// The pins requests' image storing, kept apart from PinsCLIRequests.cpp: the image codec is the
// desktop's, and the running instance answers pins requests before the desktop has loaded.
#include "tebrin/History/ImageCapture.h"
#include "tebrin/Pins/PinsCLI.h"

#include <nlohmann/json.hpp>

namespace varnoli::PinsCLI {

History::Materialize imageMaterializer() {
    return [](const std::vector<ContentID::Representation>& representations,
              const std::string& shortId) -> std::optional<History::ImageSize> {
        auto size = ImageCapture::materialize(representations, shortId);
        if (!size) return std::nullopt;
        return History::ImageSize{size->width, size->height};
    };
}

nlohmann::json handle(const nlohmann::json& request, History& history) {
    return handle(request, history, imageMaterializer());
}

}  // namespace varnoli::PinsCLI
