#include "tebrin/Settings/ConfigFields.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Settings/DictionaryLanguage.h"
#include "tebrin/Foundations/Logger.h"

#include <charconv>
#include <cmath>

namespace varnoli::config_fields {
namespace {
using K = Config::Key;

std::string trimmedRule(std::string_view raw) { return trimmed(raw); }
std::string canonicalLanguageRule(std::string_view raw) {
    return DictionaryStore::canonicalLanguage(std::string(raw));
}
std::string backgroundColorRule(std::string_view raw) { return Config::normalizeHUDColor(raw, "#000000"); }
std::string whiteColorRule(std::string_view raw) { return Config::normalizeHUDColor(raw, "#FFFFFF"); }
int64_t notNegative(int64_t value) { return value < 0 ? 0 : value; }

// The stored insert mode keeps only the two modes the insertion controller knows: "off" keeps
// transcripts out of the application in front, anything else types them.
std::string insertModeRule(std::string_view raw) {
    std::string mode = lowercasedASCII(trimmed(raw));
    if (mode == "off") return "off";
    if (mode != "type" && !mode.empty() && appLog().debugEnabled())
        appLog().log(LogLevel::debug, "dictation: varnoli_insert_mode '" + std::string(raw) +
                                          "' is not one of off, type — falling back to type");
    return "type";
}

Field makeField(std::string name, std::string key, Member member) {
    Field field;
    field.name = std::move(name);
    field.key = std::move(key);
    field.member = member;
    return field;
}

Field dictation(K key, const char* name, Member member) { return makeField(name, std::string(rawValue(key)), member); }
Field text(K key, const char* name, std::string Config::*member, TextRule rule = nullptr) {
    Field field = dictation(key, name, member);
    field.textRule = rule;
    return field;
}
Field whole(K key, const char* name, int64_t Config::*member, WholeRule rule = nullptr) {
    Field field = dictation(key, name, member);
    field.wholeRule = rule;
    return field;
}
Field real(K key, const char* name, double Config::*member, RealRule rule = nullptr) {
    Field field = dictation(key, name, member);
    field.realRule = rule;
    return field;
}

Field clipboard(const char* name, Member member) { return makeField(name, name, member); }
Field clamped(std::string name, Member member, double low, double high) {
    Field field = makeField(name, name, member);
    field.clamp = std::pair(low, high);
    return field;
}

// A shortcut's two settings, named after the shortcut: "<name>KeyCode" and "<name>Modifiers".
void addShortcut(std::vector<Field>& fields, const std::string& name, int64_t Config::*keyCode,
                 int64_t Config::*modifiers) {
    fields.push_back(clamped(name + "KeyCode", keyCode, 0, 65535));
    fields.push_back(clamped(name + "Modifiers", modifiers, 0, 65535));
}

// The paste transforms in their order, whose shortcut settings are "transform" + the case name
// with a capital first letter.
constexpr std::string_view pasteTransforms[] = {"removeNewlines", "trim", "uppercase", "lowercase", "urlDecode"};
std::string transformName(size_t index) {
    std::string name(pasteTransforms[index]);
    name[0] = char(name[0] - 'a' + 'A');
    return "transform" + name;
}

}  // namespace

const std::vector<Field>& dictationFields() {
    static const std::vector<Field> fields = {
        text(K::recordKeyTranslate, "hotkeyTranslate", &Config::hotkeyTranslate, &Config::normalizeHotkey),
        dictation(K::recordPressTranslate, "pressTranslate", &Config::pressTranslate),
        dictation(K::dictationFinish, "dictationFinish", &Config::dictationFinish),
        text(K::voiceKeyHold, "voiceKeyHold", &Config::voiceKeyHold, &Config::normalizeHotkey),
        text(K::voiceKeyHandsfree, "voiceKeyHandsfree", &Config::voiceKeyHandsfree, &Config::normalizeHotkey),
        text(K::voicePlainKey, "voicePlainKey", &Config::voicePlainKey, &Config::normalizeHotkey),
        dictation(K::voicePlainPress, "voicePlainPress", &Config::voicePlainPress),
        text(K::voiceFormatKey, "voiceFormatKey", &Config::voiceFormatKey, &Config::normalizeHotkey),
        dictation(K::voiceFormatPress, "voiceFormatPress", &Config::voiceFormatPress),
        dictation(K::listeningDisplay, "listeningDisplay", &Config::listeningDisplay),
        dictation(K::settingsWindowMode, "settingsWindowMode", &Config::settingsWindowMode),
        text(K::hotkeyAddWord, "hotkeyAddWord", &Config::hotkeyAddWord, &Config::normalizeHotkey),
        text(K::hotkeyOpenDictionary, "hotkeyOpenDictionary", &Config::hotkeyOpenDictionary,
             &Config::normalizeHotkey),
        text(K::hotkeySticky, "hotkeySticky", &Config::hotkeySticky, &Config::normalizeHotkey),
        text(K::hotkeyPasteLast, "hotkeyPasteLast", &Config::hotkeyPasteLast, &Config::normalizeHotkey),
        text(K::hotkeyEditSelection, "hotkeyEditSelection", &Config::hotkeyEditSelection, &Config::normalizeHotkey),
        dictation(K::voiceEditOnSelection, "voiceEditOnSelection", &Config::voiceEditOnSelection),
        text(K::voiceEditModel, "voiceEditModel", &Config::voiceEditModel, &trimmedRule),
        text(K::voiceEditProvider, "voiceEditProvider", &Config::voiceEditProvider,
             &Config::normalizeVoiceEditProvider),
        text(K::voiceEditBaseURL, "voiceEditBaseURL", &Config::voiceEditBaseURL, &trimmedRule),
        text(K::voiceEditReasoningEffort, "voiceEditReasoningEffort", &Config::voiceEditReasoningEffort,
             &Config::normalizeVoiceEditReasoningEffort),
        dictation(K::enterCommit, "enterCommit", &Config::enterCommit),
        dictation(K::escCancel, "escCancel", &Config::escCancel),
        text(K::menuBarIconStyle, "menuBarIconStyle", &Config::menuBarIconStyle, &Config::normalizeMenuBarIconStyle),
        text(K::whisperCLI, "whisperCLI", &Config::whisperCLI),
        text(K::whisperModel, "whisperModel", &Config::whisperModel),
        text(K::spokenLanguage, "spokenLanguage", &Config::spokenLanguage),
        text(K::dictionaryTargetLanguage, "dictionaryTargetLanguage", &Config::dictionaryTargetLanguage,
             &canonicalLanguageRule),
        dictation(K::learnFromCorrections, "learnFromCorrections", &Config::learnFromCorrections),
        whole(K::addWordHintCount, "addWordHintCount", &Config::addWordHintCount, &notNegative),
        text(K::outputLanguage, "outputLanguage", &Config::outputLanguage),
        text(K::previewModel, "previewModel", &Config::previewModel),
        text(K::hudPosition, "hudPosition", &Config::hudPosition, &Config::normalizeHUDPosition),
        [] {
            Field field = real(K::hudCustomX, "hudCustomX", &Config::hudCustomX);
            field.finiteOnly = true;  // no window can be placed at an infinite or undefined point
            return field;
        }(),
        [] {
            Field field = real(K::hudCustomY, "hudCustomY", &Config::hudCustomY);
            field.finiteOnly = true;
            return field;
        }(),
        real(K::hudWidth, "hudWidth", &Config::hudWidth, &Config::normalizeHUDWidth),
        real(K::hudHeight, "hudHeight", &Config::hudHeight, &Config::normalizeHUDHeight),
        whole(K::hudOpacityPercent, "hudOpacityPercent", &Config::hudOpacityPercent,
              &Config::normalizeHUDOpacityPercent),
        whole(K::hudScalePercent, "hudScalePercent", &Config::hudScalePercent, &Config::normalizeHUDScalePercent),
        real(K::hudCornerRadius, "hudCornerRadius", &Config::hudCornerRadius, &Config::normalizeHUDCornerRadius),
        dictation(K::hudBorder, "hudBorder", &Config::hudBorder),
        dictation(K::hudShadow, "hudShadow", &Config::hudShadow),
        text(K::hudStylePreset, "hudStylePreset", &Config::hudStylePreset, &Config::normalizeHUDStylePreset),
        text(K::hudColorPreset, "hudColorPreset", &Config::hudColorPreset, &Config::normalizeHUDColorPreset),
        text(K::hudBackground, "hudBackground", &Config::hudBackground, &Config::normalizeHUDBackground),
        text(K::hudBackgroundColor, "hudBackgroundColor", &Config::hudBackgroundColor, &backgroundColorRule),
        text(K::hudTextColor, "hudTextColor", &Config::hudTextColor, &whiteColorRule),
        text(K::hudBorderColor, "hudBorderColor", &Config::hudBorderColor, &whiteColorRule),
        text(K::stickyMode, "stickyMode", &Config::stickyMode, &Config::normalizeStickyMode),
        dictation(K::stickyAlsoInsert, "stickyAlsoInsert", &Config::stickyAlsoInsert),
        text(K::stickyDefaultColorPreset, "stickyDefaultColorPreset", &Config::stickyDefaultColorPreset,
             &Config::normalizeStickyColorPreset),
        whole(K::stickyMaxCount, "stickyMaxCount", &Config::stickyMaxCount, &Config::normalizeStickyMaxCount),
        whole(K::stickyOpacityPercent, "stickyOpacityPercent", &Config::stickyOpacityPercent,
              &Config::normalizeHUDOpacityPercent),
        text(K::formatBackend, "formatBackend", &Config::formatBackend, &Config::normalizeBackend),
        text(K::formatPromptPreset, "formatPromptPreset", &Config::formatPromptPreset,
             &Config::normalizeFormatPromptPreset),
        dictation(K::formatFixMisreadings, "formatFixMisreadings", &Config::formatFixMisreadings),
        dictation(K::spokenPunctuation, "spokenPunctuation", &Config::spokenPunctuation),
        text(K::recognitionBackend, "recognitionBackend", &Config::recognitionBackend,
             &Config::normalizeRecognitionBackend),
        whole(K::maxTokens, "maxTokens", &Config::maxTokens, &Config::normalizeMaxTokens),
        dictation(K::serverRecognition, "serverRecognition", &Config::serverRecognition),
        dictation(K::serverFormatting, "serverFormatting", &Config::serverFormatting),
        dictation(K::serverTranslation, "serverTranslation", &Config::serverTranslation),
        dictation(K::varnoliServerDisabled, "varnoliServerDisabled", &Config::varnoliServerDisabled),
        text(K::brindlexOrigin, "brindlexOrigin", &Config::brindlexOrigin),
        text(K::openaiBaseURL, "openaiBaseURL", &Config::openaiBaseURL),
        text(K::openaiModel, "openaiModel", &Config::openaiModel),
        real(K::openaiTimeoutSeconds, "openaiTimeoutSeconds", &Config::openaiTimeoutSeconds,
             &Config::normalizeOpenAITimeout),
        text(K::openaiThinking, "openaiThinking", &Config::openaiThinking, &Config::normalizeOpenAIThinking),
        text(K::openaiReasoningEffort, "openaiReasoningEffort", &Config::openaiReasoningEffort,
             &Config::normalizeOpenAIReasoningEffort),
        text(K::newlineKey, "newlineKey", &Config::newlineKey),
        dictation(K::switchInputSource, "switchInputSource", &Config::switchInputSource),
        text(K::insertionMethod, "insertionMethod", &Config::insertionMethod),
        text(K::insertMode, "insertMode", &Config::insertMode, &insertModeRule),
        dictation(K::readback, "readback", &Config::readback),
        real(K::readbackRate, "readbackRate", &Config::readbackRate, &Config::normalizeReadbackRate),
        text(K::readbackVoice, "readbackVoice", &Config::readbackVoice),
        whole(K::readbackMaxChars, "readbackMaxChars", &Config::readbackMaxChars, &Config::normalizeReadbackMaxChars),
        dictation(K::showAllLanguageVoices, "showAllLanguageVoices", &Config::showAllLanguageVoices),
        text(K::inputDeviceUID, "inputDeviceUID", &Config::inputDeviceUID),
        dictation(K::sounds, "sounds", &Config::sounds),
        whole(K::maxRecordingSeconds, "maxRecordingSeconds", &Config::maxRecordingSeconds,
              &Config::normalizeMaxRecordingSeconds),
        dictation(K::autoStopSilence, "autoStopSilence", &Config::autoStopSilence),
        real(K::autoStopSilenceSeconds, "autoStopSilenceSeconds", &Config::autoStopSilenceSeconds,
             &Config::normalizeSilenceSeconds),
        dictation(K::muteOutputWhileListening, "muteOutputWhileListening", &Config::muteOutputWhileListening),
        text(K::muteOutputFallback, "muteOutputFallback", &Config::muteOutputFallback,
             &Config::normalizeMuteOutputFallback),
        dictation(K::whisperVAD, "whisperVAD", &Config::whisperVAD),
        dictation(K::questionRecheckWhisper, "questionRecheckWhisper", &Config::questionRecheckWhisper),
        dictation(K::screenContext, "screenContext", &Config::screenContext),
        dictation(K::debugLog, "debugLog", &Config::debugLog),
        dictation(K::controlServer, "controlServer", &Config::controlServer),
    };
    return fields;
}

const std::vector<Field>& clipboardFields() {
    static const std::vector<Field> fields = [] {
        std::vector<Field> all = {
            clipboard("autoPaste", &Config::autoPaste),
            clipboard("editorReturnMode", &Config::editorReturnMode),
            clipboard("clickPasteMode", &Config::clickPasteMode),
            clipboard("appearance", &Config::appearance),
            clipboard("language", &Config::language),
            clamped("historyMaxCount", &Config::historyMaxCount, 10, 10000),
            makeField("historyTTL", "historyTTLDays", &Config::historyTTL),
            clipboard("historySortOrder", &Config::historySortOrder),
            clipboard("showStatusIcon", &Config::showStatusIcon),
            clipboard("launchAtLogin", &Config::launchAtLogin),
            clipboard("ocrEnabled", &Config::ocrEnabled),
            clipboard("separateDictationHistory", &Config::separateDictationHistory),
            clipboard("saveDictationAudio", &Config::saveDictationAudio),
            clipboard("historyPaused", &Config::historyPaused),
            clipboard("clipboardHistoryChoiceMade", &Config::clipboardHistoryChoiceMade),
            clipboard("clipboardHistoryDeclined", &Config::clipboardHistoryDeclined),
            clipboard("historySkipNext", &Config::historySkipNext),
            clipboard("ignoredApps", &Config::ignoredApps),
            clipboard("ignoreAllAppsExceptListed", &Config::ignoreAllAppsExceptListed),
            clipboard("hideFromScreenCapture", &Config::hideFromScreenCapture),
            clipboard("apiEnabled", &Config::apiEnabled),
            clipboard("apiAllowWrite", &Config::apiAllowWrite),
            clipboard("apiAllowDelete", &Config::apiAllowDelete),
            clipboard("apiSecretDetection", &Config::apiSecretDetection),
            clipboard("remotePasteEnabled", &Config::remotePasteEnabled),
            clipboard("remotePasteHost", &Config::remotePasteHost),
            clipboard("remotePasteRDPEnabled", &Config::remotePasteRDPEnabled),
            clipboard("remotePasteRustDeskEnabled", &Config::remotePasteRustDeskEnabled),
            [] {
                Field field = clipboard("remotePasteCommand", &Config::remotePasteCommand);
                field.blankKeepsDefault = true;
                return field;
            }(),
            clipboard("remotePasteMenuEnabled", &Config::remotePasteMenuEnabled),
            clipboard("pasteStrategies", &Config::pasteStrategies),
            clipboard("relayEnabled", &Config::relayEnabled),
            [] {
                Field field = clipboard("relayCommand", &Config::relayCommand);
                field.blankKeepsDefault = true;
                return field;
            }(),
            clipboard("showBetaSettingsPanes", &Config::showBetaSettingsPanes),
            clipboard("updateCheckEnabled", &Config::updateCheckEnabled),
            clamped("updateCheckIntervalHours", &Config::updateCheckIntervalHours, 0, 8760),
            clipboard("updateFeedURL", &Config::updateFeedURL),
        };
        all.push_back(clamped("hotKeyKeyCode", &Config::hotKeyKeyCode, 0, 65535));
        all.push_back(clamped("hotKeyModifiers", &Config::hotKeyModifiers, 0, 65535));
        const std::pair<int64_t Config::*, int64_t Config::*> popup[] = {
            {&Config::pinKeyCode, &Config::pinModifiers},
            {&Config::pinFilterKeyCode, &Config::pinFilterModifiers},
            {&Config::copyKeyCode, &Config::copyModifiers},
            {&Config::deleteKeyCode, &Config::deleteModifiers},
            {&Config::openKeyCode, &Config::openModifiers},
            {&Config::editKeyCode, &Config::editModifiers},
            {&Config::dictationFilterKeyCode, &Config::dictationFilterModifiers},
        };
        for (size_t i = 0; i < allPopupShortcuts.size(); ++i)
            addShortcut(all, std::string(rawValue(allPopupShortcuts[i])), popup[i].first, popup[i].second);
        const std::pair<int64_t Config::*, int64_t Config::*> transforms[] = {
            {&Config::transformRemoveNewlinesKeyCode, &Config::transformRemoveNewlinesModifiers},
            {&Config::transformTrimKeyCode, &Config::transformTrimModifiers},
            {&Config::transformUppercaseKeyCode, &Config::transformUppercaseModifiers},
            {&Config::transformLowercaseKeyCode, &Config::transformLowercaseModifiers},
            {&Config::transformUrlDecodeKeyCode, &Config::transformUrlDecodeModifiers},
        };
        for (size_t i = 0; i < std::size(transforms); ++i)
            addShortcut(all, transformName(i), transforms[i].first, transforms[i].second);
        all.push_back(clamped("tarnavelleKeyCode", &Config::tarnavelleKeyCode, 0, 65535));
        all.push_back(clamped("tarnavelleModifiers", &Config::tarnavelleModifiers, 0, 65535));
        all.push_back(clamped("backgroundStrength", &Config::backgroundStrength, 0, 1));
        return all;
    }();
    return fields;
}

std::string caseName(RecordPress value) { return std::string(rawValue(value)); }
std::string caseName(DictationFinish value) { return std::string(rawValue(value)); }
std::string caseName(ListeningDisplay value) {
    return value == ListeningDisplay::realtimeHandsfree ? "realtimeHandsfree" : std::string(rawValue(value));
}
std::string caseName(SettingsWindowMode value) { return std::string(rawValue(value)); }
std::string caseName(EditorReturnMode value) { return std::string(rawValue(value)); }
std::string caseName(ClickPasteMode value) { return std::string(rawValue(value)); }
std::string caseName(AppAppearance value) { return std::string(rawValue(value)); }
std::string caseName(AppLanguage value) {
    switch (value) {
    case AppLanguage::ptBR: return "ptBR";
    case AppLanguage::zhHans: return "zhHans";
    case AppLanguage::zhHant: return "zhHant";
    default: return std::string(rawValue(value));
    }
}
std::string caseName(HistorySortOrder value) { return std::string(rawValue(value)); }

std::string realText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Plain decimals between 1e-4 and 2^53, exponent form outside, as the platform prints reals.
    double magnitude = std::fabs(value);
    bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace varnoli::config_fields
