/*
 * Supplies the service with its working neighbours: the dictation run, the warm-ups, the account
 * check and the listening display. standardDictationEnvironment() fills the functions, and the
 * service calls them later, so whatever they capture must stay alive as long as the environment. A
 * null recorder means a command that transcribes a file: it gets no resident whisper helper and no
 * display. Slow reading ahead goes to serial queues of its own, away from the thread that starts
 * the recording.
 */
#include "tebrin/Dictation/Service/DictationServiceEnvironment.h"

#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "tebrin/Dictation/Common/VoiceEditHint.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Formatting/FormatBackend.h"
#include "tebrin/Dictation/Formatting/FormatPrompts.h"
#include "tebrin/Dictation/Formatting/VoiceEditRoute.h"
#include "tebrin/Dictation/Formatting/VoiceEditWorker.h"
#include "tebrin/Dictation/Recognition/LivePreview.h"
#include "tebrin/Dictation/Recognition/ModelReadAhead.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Dictation/Recognition/WhisperCommand.h"
#include "tebrin/Dictation/Recognition/WhisperHelper.h"
#include "tebrin/Dictation/Service/DictationRun.h"
#include "tebrin/Dictation/Translation/SystemTranslationClient.h"
#include "tebrin/Dictation/Translation/TranslationLanguages.h"
#include "Platform/SerialQueue.h"
#include "Platform/SpeechRecognizer.h"
#include "tebrin/Dictation/Rules/Replacer.h"
#include "tebrin/Dictation/Rules/ReplacerCache.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/DictationFiles.h"

namespace varnoli {
namespace {

void hudDebug(const std::string& line) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "dictation: HUD " + line);
}

// Joins the live recogniser to the recorder. Starting live and stopping the recording act on the
// recogniser; the other display events are only written to the debug log. The recorder is held by
// reference and must outlive this object.
class LivePreviewPort final : public DictationPreviewPort {
public:
    LivePreviewPort(MainQueue& mainQueue, Recorder& recorder, std::shared_ptr<SpeechRecognizer> platform)
        : recorder_(recorder), live_(mainQueue, std::move(platform)) {
        // Writes the size of the text and how much has settled, never the words spoken.
        live_.onUpdate = [](const LiveText& text) {
            hudDebug("live text: " + std::to_string(text.text.size()) + " bytes, " + std::to_string(text.settled) +
                  " settled");
        };
    }
    // The mini display listens without a live recogniser; the live one starts it.
    void start(const Config& config, const std::string& vocab, bool mini, const Look&) override {
        hudDebug(mini ? "show mini" : "show live");
        // In mini mode the recogniser is not started here; a held recording that latches reaches
        // it later through switchToLive().
        if (!mini) startLive(config, vocab);
    }
    void switchToLive(const Config& config, const std::string& vocab, const Look&) override {
        hudDebug("switch to live");
        startLive(config, vocab);
    }
    void retarget(const Look&) override { hudDebug("retarget"); }
    void readyToSpeak() override { hudDebug("ready to speak"); }
    PreviewShutdown stopRecording() override {
        hudDebug("processing");
        return live_.stop();
    }
    void hide() override { hudDebug("hide"); }
    void finish() override { hudDebug("finish"); }
    void hold(const std::optional<std::string>& note) override { hudDebug("hold: " + note.value_or("")); }
    void showFormatting() override { hudDebug("formatting"); }
    void showTranslating() override { hudDebug("translating"); }
    bool isRunning() const override { return live_.isRunning(); }

private:
    void startLive(const Config& config, const std::string& vocab) {
        // The closures below capture the recorder through this local reference and not this, so
        // they depend on the recorder's lifetime rather than the port's.
        Recorder& recorder = recorder_;
        auto snapshot = [&recorder](const std::filesystem::path& to) { return recorder.snapshotWAV(to); };
        auto hasSpokenYet = [&recorder] {
            // The recorder's lock guards this flag and the tap below, which are shared with its
            // capture; neither may be touched without it.
            std::lock_guard lock(recorder.lock);
            return recorder.sawAudibleCapture;
        };
        auto tap = [&recorder](LivePreview::BufferHandler handler) {
            std::lock_guard lock(recorder.lock);
            // There is a single tap, so a handler set by a new start replaces the earlier one.
            recorder.previewTap = std::move(handler);
        };
        // A recogniser that does not start costs only the live text: the recording goes on and is
        // transcribed as usual.
        if (!live_.start(config, vocab, snapshot, hasSpokenYet, tap)) hudDebug("live recogniser not started");
    }

    Recorder& recorder_;
    // Mutable so that the const isRunning() can call into the recogniser.
    mutable LivePreview live_;
};

}  // namespace

DictationRun::Outcome runDictation(const DictationRunRequest& request, const DictationRun::Neighbours& with) {
    const std::vector<Replacer::Rule> rules = request.dictionary.replacerRules();
    // With a cache, the replacer is looked up by the dictionary's language, so "ja_JP" and "ja"
    // share the key "ja"; the rules go along with the key. Without one, a replacer is built for
    // this run alone.
    const Replacer replacer =
        with.replacers ? with.replacers->replacer(DictationService::dictionaryLanguage(request.config.spokenLanguage), rules)
                       : Replacer(rules);
    // Nobody waits on the raw text.
    return DictationRun::run(request.wav, request.config, replacer, request.vocab, request.stopReason, request.plan,
                             request.systemPrompt, request.translatePrompt, request.cancellation,
                             request.serverUsable, request.screenContext, nullptr, request.onStage,
                             request.onAwaitingServer, request.onStep, with);
}

std::unique_ptr<DictationPreviewPort> livePreviewPort(MainQueue& mainQueue, Recorder& recorder,
                                                      std::shared_ptr<SpeechRecognizer> platform) {
    return std::make_unique<LivePreviewPort>(mainQueue, recorder, std::move(platform));
}

bool serverAccountSignedIn() {
    BrindlexSession* account = VarnoliServerAccountRegistry::current();
    // No current account counts as not signed in. The service also requires that the server is not
    // disabled in the settings.
    return account && account->isSignedIn();
}

DictationService::Environment standardDictationEnvironment(MainQueue& mainQueue, Recorder* recorder) {
    DictationService::Environment environment;
    environment.mainQueue = &mainQueue;
    // whisper kept loaded between dictations, for the program that records them; a command's one
    // dictation of a file has nothing to keep it for.
    const std::shared_ptr<WhisperHelper> whisper = recorder ? WhisperHelper::standard() : nullptr;
    environment.run = [whisper](const DictationRunRequest& request) {
        // A copy, so that putting in the helper leaves the shared standard neighbours as they are.
        // The closure shares ownership of the helper, which keeps it alive between runs; for a
        // command the pointer is null.
        DictationRun::Neighbours with = DictationRun::standardNeighbours();
        with.whisperHelper = whisper;
        return runDictation(request, with);
    };
    environment.preloadQuestionRecheck = [](const Config& config, DictationMode mode) {
        const DictationRun::Neighbours& with = DictationRun::standardNeighbours();
        QuestionRecheckRun::preloadIfUseful(config, mode, ResidentWhisper::shared(), with.speech->isAvailable(),
                                            with.voiceEditHint(), with.currentLanguageCode());
    };
    // While the user speaks, the whisper helper loads the model, so that the stop key pays no load;
    // where whisper-cli will run instead, the model it loads at the stop key is read into the page
    // cache (one reader for the program: a second recording waits for the first read to end).
    auto reader = std::make_shared<SerialQueue>("jp.varnoli.whisper-model-read-ahead");
    environment.readWhisperModelAhead = [reader, whisper](const Config& config) {
        const DictationRun::Neighbours& with = DictationRun::standardNeighbours();
        // Other backends never load this model, so reading it would only take up memory and disk
        // time.
        if (resolveRecognitionBackend(config, with.speech && with.speech->isAvailable()) != "whisper") return;
        auto model = ModelStore::usableWhisperModelPath(config, ModelStore::modelsDir());
        if (!model) return;
        const std::optional<std::string> cli = DictationFiles::resolveWhisperCLI(config);
        // The helper is warmed only when it exists and the configured whisper-cli can read a
        // prompt file. In every other case, including no whisper-cli found, the model file is read
        // ahead instead.
        if (whisper && cli && WhisperCommand::readsPromptFile(*cli))
            whisper->prewarm(*model);
        else
            reader->async([path = *model] { ModelReadAhead::start(path); });
    };
    environment.serverSignedIn = serverAccountSignedIn;
    environment.checkTranslationPair = [&mainQueue](const Config& config) {
        // The target is resolved in the same way as for the display, so the pair checked is the
        // one the user sees named.
        TranslationLanguages::check(config.spokenLanguage, Config::resolvedOutputLanguage(config), mainQueue);
    };
    // The on-device model reads the fixed part of the request this recording will send while the
    // user speaks: the formatting prompt, voice edit's instructions, or the translation's.
    auto readAhead = std::make_shared<SerialQueue>("jp.varnoli.on-device-read-ahead");
    environment.prepareFormatter = [readAhead](const Config& config, DictationMode mode, bool serverUsable) {
        FormatPrewarm::prepareIfUseful(config, mode, serverUsable);
        // Read once, here, and captured with the settings, so the queued task follows the decision
        // made for this recording even if the hint changes before it runs.
        const bool voiceEdit = VoiceEdit::storedHint().has_value();
        // Plain dictation needs no more than the prewarm above. With a voice-edit hint the mode
        // does not matter: even translate takes the voice-edit branch below.
        if (!voiceEdit && mode != DictationMode::translate) return;
        readAhead->async([config, voiceEdit] {
            const Config routed = VoiceEdit::routed(config);
            // Voice edit is read ahead only where its routed backend is the on-device model. With
            // another backend the task does nothing, as the second branch is for translation
            // without a hint.
            if (voiceEdit && resolveBackend(routed.formatBackend) == "apple")
                AppleModelClient::readAhead(VoiceEdit::requestPrompt(routed));
            else if (!voiceEdit)
                SystemTranslationClient::readAhead(config.spokenLanguage, Config::resolvedOutputLanguage(config));
        });
    };
    // Left empty without a recorder, which makes the service fall back to its silent display. The
    // speech recogniser is looked up when the display is first needed, not while the environment
    // is being built.
    if (recorder)
        environment.makePreview = [&mainQueue, recorder] {
            return livePreviewPort(mainQueue, *recorder, DictationRun::standardNeighbours().speech);
        };
    return environment;
}

}  // namespace varnoli
