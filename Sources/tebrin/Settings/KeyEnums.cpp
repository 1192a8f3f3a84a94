/*
 * Maps three settings enums to their stored texts and back. Each parse function hands
 * parseRawValue its enum's array of values, so a new enumerator must be added to that array as
 * well as to rawValue.
 */
#include "tebrin/Settings/DictationFinish.h"
#include "tebrin/Settings/ListeningDisplay.h"
#include "tebrin/Settings/RecordPress.h"
#include "TebrinAPI/Foundations/RawValue.h"

namespace varnoli {
// Anything but hold reads as "toggle", so a third press would need its own case.
std::string_view rawValue(RecordPress press) { return press == RecordPress::hold ? "hold" : "toggle"; }

std::optional<RecordPress> parseRecordPress(std::string_view raw) { return parseRawValue(allRecordPresses, raw); }

std::string_view rawValue(DictationFinish finish) { return finish == DictationFinish::plain ? "plain" : "format"; }

std::optional<DictationFinish> parseDictationFinish(std::string_view raw) {
    return parseRawValue(allDictationFinishes, raw);
}

std::string_view rawValue(ListeningDisplay display) {
    switch (display) {
    case ListeningDisplay::instant: return "instant";
    case ListeningDisplay::realtimeHandsfree: return "realtime_handsfree";
    case ListeningDisplay::realtime: return "realtime";
    }
    // Reached only by a value outside the three enumerators.
    return "realtime_handsfree";
}

std::optional<ListeningDisplay> parseListeningDisplay(std::string_view raw) {
    return parseRawValue(allListeningDisplays, raw);
}

}  // namespace varnoli
