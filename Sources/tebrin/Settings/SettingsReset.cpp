#include "tebrin/Settings/SettingsReset.h"

#include "tebrin/Settings/DictionaryLanguage.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/ConfigFields.h"

#include <variant>

namespace varnoli::SettingsReset {
using K = Config::Key;

Config resetting(const std::vector<Config::Key>& keys, const Config& config) {
    Config result = config;
    const Config defaults;
    const auto& fields = config_fields::dictationFields();  // in the order of Config::Key
    for (Config::Key key : keys) {
        if (key == K::spokenLanguage || key == K::dictionaryTargetLanguage) {
            std::string language = DictionaryStore::canonicalLanguage(L10n::resolve(config.language));
            (key == K::spokenLanguage ? result.spokenLanguage : result.dictionaryTargetLanguage) = language;
            continue;
        }
        std::visit([&](auto member) { result.*member = defaults.*member; }, fields.at(size_t(key)).member);
    }
    return result;
}

const std::vector<Config::Key>& generalPaneResetKeys() {
    static const std::vector<K> keys = {K::sounds,        K::readback,         K::readbackRate,
                                        K::readbackVoice, K::readbackMaxChars, K::showAllLanguageVoices};
    return keys;
}

const std::vector<Config::Key>& appearancePaneResetKeys() {
    static const std::vector<K> keys = {
        K::menuBarIconStyle, K::hudStylePreset, K::hudColorPreset, K::hudPosition,       K::hudCustomX,
        K::hudCustomY,       K::hudWidth,       K::hudHeight,      K::hudOpacityPercent, K::hudScalePercent,
        K::hudCornerRadius,  K::hudBorder,      K::hudShadow,      K::hudBackground,     K::hudBackgroundColor,
        K::hudTextColor,     K::hudBorderColor,
    };
    return keys;
}

const std::vector<Config::Key>& hotkeysPaneResetKeys() {
    static const std::vector<K> keys = {
        K::recordKeyTranslate,  K::recordPressTranslate, K::voiceKeyHold,   K::voiceKeyHandsfree,
        K::voicePlainKey,       K::voicePlainPress,      K::voiceFormatKey, K::voiceFormatPress,
        K::hotkeyAddWord,       K::hotkeyOpenDictionary, K::hotkeySticky,   K::hotkeyPasteLast,
        K::hotkeyEditSelection, K::voiceEditOnSelection, K::enterCommit,    K::escCancel,
    };
    return keys;
}

const std::vector<Config::Key>& dictationPaneResetKeys() {
    static const std::vector<K> keys = {
        K::dictationFinish,    K::listeningDisplay,       K::recognitionBackend,
        K::serverRecognition,  K::spokenLanguage,         K::inputDeviceUID,
        K::whisperCLI,         K::whisperModel,           K::previewModel,
        K::newlineKey,         K::switchInputSource,      K::maxRecordingSeconds,
        K::autoStopSilence,    K::autoStopSilenceSeconds, K::muteOutputWhileListening,
        K::muteOutputFallback, K::questionRecheckWhisper, K::screenContext,
    };
    return keys;
}

const std::vector<Config::Key>& formattingPaneResetKeys() {
    static const std::vector<K> keys = {
        K::formatBackend,        K::formatPromptPreset,       K::formatFixMisreadings,
        K::spokenPunctuation,    K::serverFormatting,         K::openaiBaseURL,
        K::openaiModel,          K::openaiReasoningEffort,    K::maxTokens,
        K::openaiTimeoutSeconds, K::voiceEditProvider,        K::voiceEditBaseURL,
        K::voiceEditModel,       K::voiceEditReasoningEffort,
    };
    return keys;
}

const std::vector<Config::Key>& dictionaryPaneResetKeys() {
    static const std::vector<K> keys = {K::dictionaryTargetLanguage, K::learnFromCorrections};
    return keys;
}

const std::vector<Config::Key>& translationPaneResetKeys() {
    static const std::vector<K> keys = [] {
        std::vector<K> list = {K::outputLanguage, K::serverTranslation};
        list.insert(list.end(), {K::recordKeyTranslate, K::recordPressTranslate});  // the translation hotkey
        return list;
    }();
    return keys;
}

const std::vector<Config::Key>& stickyNotesPaneResetKeys() {
    static const std::vector<K> keys = [] {
        std::vector<K> list = {K::stickyMode, K::stickyAlsoInsert, K::stickyDefaultColorPreset, K::stickyMaxCount,
                               K::stickyOpacityPercent};
        list.push_back(K::hotkeySticky);  // the sticky-note hotkey
        return list;
    }();
    return keys;
}

}  // namespace varnoli::SettingsReset
