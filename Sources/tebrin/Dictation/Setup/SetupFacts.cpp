#include "tebrin/Dictation/Setup/SetupFacts.h"

#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "tebrin/Dictation/Formatting/FormatBackend.h"
#include "tebrin/Dictation/Formatting/OpenAIClient.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DictationFiles.h"

namespace varnoli {
namespace {

bool varnoliServerUsable(const Config& config) {
    if (config.varnoliServerDisabled) return false;
    BrindlexSession* account = VarnoliServerAccountRegistry::current();
    return account && account->isSignedIn();
}

SetupPrivacy::Formatting outsideFormatting(const std::string& baseURL) {
    switch (OpenAIProviders::detect(baseURL)) {
        case OpenAIProvider::chatgpt: return SetupPrivacy::Formatting::external("OpenAI");
        case OpenAIProvider::claude: return SetupPrivacy::Formatting::external("Anthropic");
        case OpenAIProvider::custom: break;
    }
    if (auto host = OpenAIProviders::host(baseURL); host && !host->empty()) return SetupPrivacy::Formatting::external(*host);
    return SetupPrivacy::Formatting::external(L10n::localized("dictation.setupAssistant.privacy.format.customService"));
}

// The first required model of the three decides whether the model is installed.
bool requiredModelInstalled(const Config& config) {
    const ModelAsset candidates[] = {ModelStore::transcriptionModel(config),
                                     ModelStore::small().redirected(Paths::expand(config.previewModel)), ModelStore::vad()};
    for (const ModelAsset& asset : candidates)
        if (asset.required) return ModelStore::isComplete(asset.destination(), asset.minimumBytes);
    return false;
}

}  // namespace

SetupPrivacy SetupPrivacy::probe(const Config& config) {
    SetupPrivacy privacy;
    if (varnoliServerUsable(config)) {
        privacy.audioToServer = config.serverRecognition;
        if (config.serverFormatting) {
            privacy.formatting.kind = Formatting::Kind::server;
            return privacy;
        }
    }
    if (resolveBackend(config.formatBackend) == "openai") privacy.formatting = outsideFormatting(config.openaiBaseURL);
    return privacy;
}

SetupFacts SetupFacts::probe(const Config& config, const SetupGrants& grants) {
    SetupFacts facts;
    facts.usesAppleRecognition = resolveRecognitionBackend(config) == "apple";
    facts.microphoneGranted = grants.microphone;
    facts.accessibilityGranted = grants.accessibility;
    if (facts.usesAppleRecognition) {
        facts.modelInstalled = true;
        facts.whisperCLIReady = true;
    } else {
        facts.modelInstalled = requiredModelInstalled(config);
        facts.whisperCLIReady = DictationFiles::resolveWhisperCLI(config).has_value();
    }
    facts.clipboardHistoryChoiceMade = config.clipboardHistoryChoiceMade;
    facts.privacy = SetupPrivacy::probe(config);
    return facts;
}

std::vector<std::string> SetupServerTrouble::serverFlashes() {
    return {L10n::localized("dictation.flash.serverRefused"), L10n::localized("dictation.flash.serverFailed"),
            L10n::localized("dictation.flash.keptForRetry.notSaved")};
}

}  // namespace varnoli
