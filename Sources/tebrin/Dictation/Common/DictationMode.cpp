/*
 * Converts dictation modes to their stable text and back; parsing searches the list of all modes,
 * so a new mode must be added there too.
 */
#include "tebrin/Dictation/Common/DictationMode.h"

#include "TebrinAPI/Foundations/RawValue.h"

namespace varnoli {

std::string_view rawValue(DictationMode mode) {
    switch (mode) {
    case DictationMode::fast: return "fast";
    case DictationMode::format: return "format";
    case DictationMode::translate: return "translate";
    }
    return "fast";
}

std::optional<DictationMode> parseDictationMode(std::string_view raw) { return parseRawValue(allDictationModes, raw); }

}  // namespace varnoli
