/*
 * Works out where a model file belongs, with or without a path set by the user.
 */
#include "tebrin/Dictation/Recognition/ModelAsset.h"

#include "tebrin/Dictation/Recognition/ModelStore.h"

namespace varnoli {

std::filesystem::path ModelAsset::destination() const {
    // Only an override outside the models folder is taken literally; one inside goes through the
    // same lookup as the default place.
    if (destinationOverride && !ModelStore::inModelsFolder(*destinationOverride)) return *destinationOverride;
    return ModelStore::modelFile((destinationOverride ? *destinationOverride : ModelStore::modelsDir() / filename).string());
}

ModelAsset ModelAsset::redirected(const std::string& path) const {
    const char* blank = " \t\n\r\v\f";
    auto first = path.find_first_not_of(blank);
    if (first == std::string::npos) return *this;
    ModelAsset copy = *this;
    // For two spaces, "/a/b" and a newline, first is 2 and the last non-blank is 5, so 5 - 2 + 1 =
    // 4 characters are kept.
    copy.destinationOverride = std::filesystem::path(path.substr(first, path.find_last_not_of(blank) - first + 1));
    return copy;
}

}  // namespace varnoli
