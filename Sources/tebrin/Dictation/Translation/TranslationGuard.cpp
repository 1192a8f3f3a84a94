#include "tebrin/Dictation/Translation/Translator.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Formatting/DriftGuardChecks.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"
#include "tebrin/Foundations/L10n.h"

#include <algorithm>
#include <string>

namespace varnoli::TranslationGuard {

std::optional<FormatReason> rejection(const std::string& original, const std::string& translated) {
    const std::string source = trimmed(original);
    const std::string result = trimmed(translated);
    if (source.empty()) return std::nullopt;
    auto keyed = [](const char* key, const std::vector<FormatArg>& args = {}) {
        return FormatReason{L10n::english(key, args), L10n::localized(key, args), std::string(key)};
    };
    if (result.empty()) return keyed("dictation.driftGuard.translationEmpty");
    const double sourceLength = double(TranscriberText::characterCount(source));
    const double resultLength = double(TranscriberText::characterCount(result));
    if (resultLength > std::max(4 * sourceLength, sourceLength + 24))
        return keyed("dictation.driftGuard.translationLength", {std::to_string(int64_t(resultLength)), std::to_string(int64_t(sourceLength))});
    if (auto structure = DriftGuard::generatedStructure(result, source))
        return FormatReason::nested("dictation.driftGuard.translationComposedReply", keyed(structure->c_str()));
    return std::nullopt;
}

}  // namespace varnoli::TranslationGuard
