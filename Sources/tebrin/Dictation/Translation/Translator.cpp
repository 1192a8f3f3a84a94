#include "tebrin/Dictation/Translation/Translator.h"

#include "tebrin/Foundations/L10n.h"

namespace varnoli {

Translator::Result TranslatorStandIn::translateOrFallback(const std::string& text, const Config&,
                                                          const std::shared_ptr<Transcriber::Cancellation>&) {
    const char* key = "dictation.flash.notTranslated";
    return {text, FormatReason{"translation is not available in this build", L10n::localized(key), key}, std::nullopt};
}

}  // namespace varnoli
