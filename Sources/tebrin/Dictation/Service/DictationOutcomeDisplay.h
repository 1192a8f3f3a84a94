#pragma once
#include "tebrin/Dictation/Common/DictationRecords.h"
#include "tebrin/Dictation/Common/FormatReason.h"
#include "tebrin/Dictation/Common/TypingDecision.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the user is shown when a dictation ends: status-menu messages ("flashes"), a message on
// the listening HUD and the result panel that fits the outcome. Pure apart from the interface
// texts, the kind of desktop session and, for one translation failure, the current settings.
namespace varnoli::DictationOutcomeDisplay {

struct Flash {
    std::string message;
    double seconds = 0;
    friend bool operator==(const Flash&, const Flash&) = default;
};

struct Overlay {
    enum class Kind { warning, copiedFinalText, copiedRescuedText };
    Kind kind = Kind::warning;
    std::string title, detail;  // for `warning`
    friend bool operator==(const Overlay& a, const Overlay& b) {
        return a.kind == b.kind && (a.kind != Kind::warning || (a.title == b.title && a.detail == b.detail));
    }
};

struct Plan {
    std::optional<Overlay> overlay;
    std::vector<Flash> flashes;     // shown one after the other; the last one stays
    std::optional<Flash> hudWarning;  // shown on the listening HUD with the warning tone
    friend bool operator==(const Plan&, const Plan&) = default;
};

// The status-menu message of a dictation that produced no text to insert.
Flash flash(const RecognitionRoutingDecision::Ending& ending);

// How wide a message is on the mini HUD's pill with the warning tone, in points.
using PillWidth = std::function<double(const std::string&)>;

// The HUD line for a translation that failed, by the reason's key, with the reason's own text for
// any failure but a missing model or the same language. The pair of language names is used only
// when it fits the pill.
std::string hudLine(const FormatReason& failure, const PillWidth& pillWidth);

// The plan for a finished dictation; `isStore` is the store edition, never this one.
Plan plan(const std::optional<TypingDecision>& decision, const std::optional<std::string>& warning,
          const std::optional<std::string>& flash, const std::optional<FormatReason>& translationFailure,
          bool isStore, const PillWidth& pillWidth);

}  // namespace varnoli::DictationOutcomeDisplay
