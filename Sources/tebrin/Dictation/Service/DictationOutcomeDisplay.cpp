#include "tebrin/Dictation/Service/DictationOutcomeDisplay.h"

#include "Platform/DisplaySession.h"
#include "tebrin/Dictation/Formatting/AppleIntelligenceNotice.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"

namespace varnoli::DictationOutcomeDisplay {
namespace {

// The pill's padding and the sign's gap, and the widest the pill may grow.
constexpr double pillInsets = 24 + 8;
constexpr double pillMaximumWidth = 420;

struct DecisionRow {
    const char* flashKey;  // none: no flash
    double seconds;
    std::optional<Overlay::Kind> overlay;
};

DecisionRow decisionRow(TypingDecision decision, bool isStore) {
    switch (decision) {
    case TypingDecision::cancelled:
    case TypingDecision::type:
    case TypingDecision::setupField:
    case TypingDecision::stickyFull: return {nullptr, 0, std::nullopt};
    case TypingDecision::accessibilityMissing: return {"dictation.flash.accessibilityNeeded", 4, std::nullopt};
    case TypingDecision::copiedToClipboard:
        // In a Wayland session a native window in front is no window at all to X11, where the text
        // is typed: the message says why it cannot be typed there.
        return {DisplaySession::isWayland() ? "dictation.flash.noTarget.wayland" : "dictation.flash.noTarget", 6, std::nullopt};
    case TypingDecision::copiedForPaste: return {"dictation.flash.copied", 8, Overlay::Kind::copiedFinalText};
    case TypingDecision::copyFailed: return {"dictation.flash.copyFailed", 8, std::nullopt};
    case TypingDecision::ownWindowFocused: return {"dictation.flash.targetNotFocused", 6, std::nullopt};
    case TypingDecision::typingFailedCopied:
        return {"dictation.flash.typingFailed.copied", 8, Overlay::Kind::copiedRescuedText};
    case TypingDecision::typingFailedNotCopied: return {"dictation.flash.typingFailed.settings", 8, std::nullopt};
    case TypingDecision::stickyNote:
        return isStore ? DecisionRow{"dictation.flash.copied", 8, std::nullopt}
                       : DecisionRow{"dictation.flash.keptAsSticky", 4, std::nullopt};
    }
    return {nullptr, 0, std::nullopt};
}

}  // namespace

Flash flash(const RecognitionRoutingDecision::Ending& ending) {
    using Kind = RecognitionRoutingDecision::Ending::Kind;
    switch (ending.kind) {
    case Kind::failed: return {ending.payload, 4};
    case Kind::keptForRetry: return {L10n::localized("dictation.flash.keptForRetry"), 4};
    case Kind::nothingTranscribed: return {L10n::localized("dictation.flash.noSpeech"), 4};
    case Kind::cancelled: return {L10n::localized("dictation.flash.processingCancelled"), 2};
    }
    return {L10n::localized("dictation.flash.noSpeech"), 4};
}

std::string hudLine(const FormatReason& failure, const PillWidth& pillWidth) {
    if (failure.key == "dictation.error.translation.notInstalled") {
        const Config config = Config::current();
        std::string pair = L10n::localized(
            "dictation.hud.translation.notInstalled.pair",
            {Config::languageNameInInterface(config.spokenLanguage),
             Config::languageNameInInterface(Config::resolvedOutputLanguage(config))});
        if (pillWidth(pair) + pillInsets <= pillMaximumWidth) return pair;
        return L10n::localized("dictation.hud.translation.notInstalled");
    }
    if (failure.key == "dictation.error.translation.sameLanguage")
        return L10n::localized("dictation.hud.translation.sameLanguage");
    // Any other failure says why, so that the user learns what to mend (a model file cut short, a
    // service that did not answer), not only that the text went in untranslated.
    if (failure.shown.empty()) return L10n::localized("dictation.hud.translation.failed");
    return L10n::localized("dictation.hud.translation.failed.reason", {failure.shown});
}

Plan plan(const std::optional<TypingDecision>& decision, const std::optional<std::string>& warning,
          const std::optional<std::string>& flash, const std::optional<FormatReason>& translationFailure,
          bool isStore, const PillWidth& pillWidth) {
    if (decision == TypingDecision::type && translationFailure) {
        return {Overlay{Overlay::Kind::warning, L10n::localized("dictation.flash.notTranslated"),
                        L10n::localized("dictation.flash.insertedUntranslated") + translationFailure->shown},
                {{flash.value_or(L10n::localized("dictation.flash.translationFailed")), 8}},
                Flash{hudLine(*translationFailure, pillWidth), 6}};
    }
    Plan result;
    if (warning) {
        if (!flash) {
            result.flashes.push_back({L10n::localized("dictation.flash.formattingSkipped"), 4});
        } else if (AppleIntelligenceNotice::isNotice(flash)) {
            result.flashes.push_back({*flash, 8});
            result.hudWarning = Flash{*flash, 8};
        } else {
            result.flashes.push_back({*flash, 6});
        }
    }
    if (!decision) return result;
    DecisionRow row = decisionRow(*decision, isStore);
    if (row.flashKey) {
        result.flashes.push_back({L10n::localized(row.flashKey), row.seconds});
        // The pill says where the text went, the notice beside it: the HUD's message is drawn in the
        // same pill and would take the place of both.
        result.hudWarning.reset();
    }
    if (row.overlay) result.overlay = Overlay{*row.overlay, {}, {}};
    return result;
}

}  // namespace varnoli::DictationOutcomeDisplay
