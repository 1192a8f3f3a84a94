#include "tebrin/Dictation/Formatting/Formatter.h"

#include "tebrin/Foundations/L10n.h"

namespace varnoli {

Formatter::Result FormatterStandIn::formatOrFallback(const std::string& text, const Config&, const std::string&, bool,
                                                     const std::shared_ptr<Transcriber::Cancellation>&) {
    return {text, "formatting is not available in this build",
            L10n::localized("dictation.flash.formattingSkipped")};
}

}  // namespace varnoli
