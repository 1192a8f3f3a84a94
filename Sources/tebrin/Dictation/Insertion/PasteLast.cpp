#include "tebrin/Dictation/Insertion/PasteLast.h"

#include "Platform/MainQueue.h"
#include "Platform/PreferencesStore.h"
#include "tebrin/Dictation/Common/TranscriptAction.h"
#include "tebrin/Dictation/Insertion/DictationInsertion.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/HomeFirstSteps.h"
#include "tebrin/Settings/LegacyRecordKeys.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoli::PasteLast {

std::optional<HotkeyManager::Spec> menuKey(const std::string& setting) {
    auto listed = [&](const auto& keys) { return std::find(keys.begin(), keys.end(), setting) != keys.end(); };
    if (setting == "none" || listed(Config::singleKeys) || listed(Config::chordKeys) ||
        LegacyRecordKeys::gestureNames().contains(setting))
        return std::nullopt;
    std::optional<HotkeyManager::Spec> spec = HotkeyManager::parseQuietly(setting);
    if (!spec || !HotkeyManager::menuKeyCharacter(spec->keyCode)) return std::nullopt;
    return spec;
}

void pasteLastDictation(const Services& services) {
    std::optional<ClipEntry> last = TranscriptActions::lastDictation(services.recentRows());
    const std::string text = last ? last->text.value_or("") : "";
    if (text.empty()) {
        appLog().log(LogLevel::info, "paste last: no dictation in the history");
        services.beep();
        services.flash(L10n::localized("dictation.pasteLast.none"), 4);
        return;
    }
    if (auto preferences = services.preferences()) HomeFirstSteps::markUsed(HomeFirstSteps::Step::pasteLast, *preferences);
    const Config config = Config::reload();
    const std::string count = std::to_string(InsertionText::characterCount(text));
    TextInserter::Desktop& desktop = services.desktop;
    if (TextInserter::frontmostIsSelf(desktop.frontmost) || !services.accessibilityGranted()) {
        if (TextInserter::copy(text, desktop.pasteboard)) {
            appLog().log(LogLevel::info, "paste last: no app to type into — copied " + count + " chars");
            services.flash(L10n::localized("dictation.pasteLast.copied"), 4);
        } else {
            appLog().log(LogLevel::info, "paste last: no app to type into — the clipboard write failed");
            services.flash(L10n::localized("dictation.pasteLast.failed"), 4);
        }
        return;
    }
    appLog().log(LogLevel::info, "paste last: typing " + count + " chars");
    // Read now, not after the wait: the user asked for the application in front at this moment.
    std::optional<int> target = TextInserter::frontmostPID(desktop.frontmost);
    services.background([text, config, target, &desktop, keyboard = &services.keyboard, clock = &services.clock,
                         prepare = services.prepare, flash = services.flash] {
        if (!TranscriptActions::waitForModifierRelease(*keyboard, *clock))
            appLog().log(LogLevel::info, "paste last: modifiers still held after 1.0s — typing anyway");
        const std::string prepared = prepare ? prepare(text) : text;
        DictationInsertion::Result result =
            DictationInsertion::insert(prepared, config, desktop, nullptr, {}, std::nullopt, target);
        if (result.kind != DictationInsertion::Result::Kind::completed)
            appLog().log(LogLevel::warn, "paste last: insertion ended as " + result.description());
        // The window never took the text, or a key could not be sent: the user learns where it is.
        using Kind = DictationInsertion::Result::Kind;
        const char* told = result.kind == Kind::failedCopied      ? "dictation.flash.typingFailed.copied"
                           : result.kind == Kind::failedNotCopied ? "dictation.flash.typingFailed.settings"
                                                                  : nullptr;
        if (told && flash) desktop.main.post([flash, told] { flash(L10n::localized(told), 8); });
        if (flash)
            DictationInsertion::whenTakenLater(desktop.main, result.unreadKey,
                                               [flash] { flash(L10n::localized("dictation.flash.typingFailed.takenLater"), 8); });
    });
}

}  // namespace varnoli::PasteLast
