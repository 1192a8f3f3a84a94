/*
 * Decides, before and after the platform's text is known, whether a second hearing should run, and
 * starts, keeps or stops it accordingly. QuestionRecheckRunner gathers the model, language code,
 * voice edit hint and listener setting for a dictation and passes them to begin(). That function
 * looks for a reason to skip, then either judges a hearing started early through keep() or starts
 * a new Pending. A null result means there is no hearing to wait for.
 */
#include "tebrin/Dictation/Recognition/QuestionRecheckRun.h"

#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Dictation/Recognition/SecondListener.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DictationFiles.h"

namespace varnoli {

namespace QuestionRecheckRun {
namespace {

using QuestionRecheck::Skip;

// The reasons after which a hearing may still run for the second listener alone.
bool onlyTheMarkIsSkipped(Skip why) {
    // These three concern how the text ends, so whisper's wording can still be of use; the other
    // reasons stop the hearing altogether.
    return why == Skip::alreadyMarked || why == Skip::otherEnding || why == Skip::wordedQuestion;
}

void logSkip(Skip why, const std::string& more = {}) {
    appLog().log(LogLevel::info, "question recheck: " + QuestionRecheck::Outcome::skipped(why).logDescription() + more);
}

// What becomes of an early hearing once the platform's text is known.
std::shared_ptr<Pending> keep(std::shared_ptr<Pending> early, std::optional<Skip> reason, bool listens) {
    if (!reason) return early;
    if (!listens || !onlyTheMarkIsSkipped(*reason)) {
        // The time is missing when the hearing was already closed, and the log line then leaves
        // out the whisper part.
        const std::optional<int64_t> ms = early->abandon(true);
        logSkip(*reason, ms ? ", whisper stopped after " + std::to_string(*ms) + " ms" : "");
        return nullptr;
    }
    early->setMarkSkip(*reason);
    return early;
}

}  // namespace

// A failed run gives, for example, "exit 1". finish() handles timedOut and modelLoading itself and
// does not ask for their wording.
std::string RunError::logReason() const {
    switch (kind) {
    case Kind::exited: return "exit " + std::to_string(status);
    case Kind::launchFailed: return "launch";
    case Kind::noOutput: return "no output";
    case Kind::timedOut: return "timeout";
    case Kind::cancelled: return "cancelled";
    case Kind::clip: return "clip";
    case Kind::modelLoading: return "model loading";
    }
    return {};
}

std::optional<std::string> modelPath(const Config& config) {
    const ModelAsset turbo = ModelStore::turbo();
    const std::filesystem::path chosen = ModelStore::modelFile(config.whisperModel);
    // The configured file counts only if it bears the turbo model's file name and is complete, in
    // whatever folder it lies. Otherwise the turbo model at its standard destination is tried, so
    // a setting that names a different model does not rule out the recheck.
    if (chosen.filename() == turbo.filename && ModelStore::isComplete(chosen, turbo.minimumBytes)) return chosen.string();
    if (ModelStore::isComplete(turbo.destination(), turbo.minimumBytes)) return turbo.destination().string();
    return std::nullopt;
}

// Applies those conditions of begin() that can be known before there is a text, so that a model is
// not loaded for a dictation whose recheck would be skipped. A condition changed there may need
// changing here.
void preloadIfUseful(const Config& config, DictationMode mode, ResidentWhisper& resident, bool platformRecognizer,
                     const std::optional<std::string>& voiceEditHint,
                     const std::optional<std::string>& currentLanguageCode) {
    if (!config.questionRecheckWhisper || mode == DictationMode::translate || voiceEditHint ||
        resolveRecognitionBackend(config, platformRecognizer) != "apple" ||
        !QuestionRecheck::isJapanese(config.spokenLanguage, currentLanguageCode))
        return;
    if (auto model = modelPath(config)) resident.preload(*model);
}

std::shared_ptr<Pending> begin(const TranscriptResult& recognized, const std::filesystem::path& wav,
                               const Config& config, const std::string& backend, bool translates,
                               std::shared_ptr<Pending> early, double deadline, const BeginContext& context) {
    // Switched off, nothing is logged: an early hearing is stopped quietly and its time is
    // dropped.
    if (!config.questionRecheckWhisper) {
        if (early) early->abandon(true);
        return nullptr;
    }
    const std::optional<std::string>& model = context.model;
    const std::optional<std::string> cli = model ? DictationFiles::resolveWhisperCLI(config) : std::nullopt;
    std::optional<Skip> reason;
    // The first match is the reason logged. The text is judged before the model and the CLI, so a
    // marked text without a model is reported as alreadyMarked, not noModel.
    if (backend != "apple") reason = Skip::notApple;
    else if (!QuestionRecheck::isJapanese(config.spokenLanguage, context.currentLanguageCode)) reason = Skip::notJapanese;
    else if (!recognized.completion.isComplete()) reason = Skip::incomplete;
    else if (translates) reason = Skip::translation;
    else if (context.voiceEditHint) reason = Skip::voiceEdit;
    else if (auto textReason = QuestionRecheck::textSkipReason(recognized.text, config.spokenPunctuation))
        reason = textReason;
    else if (!model) reason = Skip::noModel;
    else if (!cli) reason = Skip::noCLI;

    if (early) return keep(std::move(early), reason, context.secondListener);
    // No reason implies that both `cli` and `model` are present, which makes the dereferences
    // valid.
    if (!reason) return Pending::start(wav, *cli, *model, config, deadline, context.engines);
    // A reason from the text leaves model and CLI untested in the chain above, so they are tested
    // here before use.
    if (onlyTheMarkIsSkipped(*reason) && context.secondListener && model && cli) {
        auto hearing = Pending::start(wav, *cli, *model, config, deadline, context.engines);
        // Set after the thread has started but before the pointer is returned, hence before a
        // caller can finish the hearing.
        hearing->setMarkSkip(*reason);
        return hearing;
    }
    logSkip(*reason);
    return nullptr;
}

}  // namespace QuestionRecheckRun

// The language and hint functions may be empty, and begin() then passes none for them; the model
// resolver is called without such a test.
QuestionRecheckRunner::QuestionRecheckRunner(QuestionRecheckRun::Engines engines,
                                             std::function<std::optional<std::string>()> currentLanguageCode,
                                             std::function<std::optional<std::string>()> voiceEditHint,
                                             ModelResolver model)
    : engines_(std::move(engines)),
      currentLanguageCode_(std::move(currentLanguageCode)),
      voiceEditHint_(std::move(voiceEditHint)),
      model_(std::move(model)) {}

bool QuestionRecheckRunner::isJapanese(const std::string& spokenLanguage,
                                       const std::optional<std::string>& currentLanguageCode) {
    return QuestionRecheck::isJapanese(spokenLanguage, currentLanguageCode);
}

// Asks the resolver given at construction, which need not be the free modelPath() above.
std::optional<std::string> QuestionRecheckRunner::modelPath(const Config& config) { return model_(config); }

// Checks neither setting nor language, since the text is still to come; pass the result to begin()
// as `early` so that the skip rules are applied to it.
std::shared_ptr<QuestionRecheckPass> QuestionRecheckRunner::startEarly(const std::filesystem::path& wav,
                                                                       const std::string& cli, const std::string& model,
                                                                       const Config& config, double deadline) {
    return QuestionRecheckRun::Pending::start(wav, cli, model, config, deadline, engines_);
}

std::shared_ptr<QuestionRecheckPass> QuestionRecheckRunner::begin(const TranscriptResult& recognized,
                                                                  const std::filesystem::path& wav, const Config& config,
                                                                  const std::string& backend, bool translates,
                                                                  std::shared_ptr<QuestionRecheckPass> early,
                                                                  double deadline) {
    // Gathered anew for each call, so a changed setting counts from the next dictation on. The
    // model is not looked up while the recheck is off.
    QuestionRecheckRun::BeginContext context{engines_, config.questionRecheckWhisper ? model_(config) : std::nullopt,
                                             currentLanguageCode_ ? currentLanguageCode_() : std::nullopt,
                                             voiceEditHint_ ? voiceEditHint_() : std::nullopt,
                                             SecondListener::isEnabled()};
    // Gives null for a null `early` as well as for a foreign pass; begin() then treats the
    // dictation as having no early hearing.
    auto pending = std::dynamic_pointer_cast<QuestionRecheckRun::Pending>(early);
    if (early && !pending) early->abandon(true);  // not a hearing of ours: nothing to keep
    return QuestionRecheckRun::begin(recognized, wav, config, backend, translates, std::move(pending), deadline,
                                     context);
}

bool QuestionRecheckRunner::secondListenerEnabled() { return SecondListener::isEnabled(); }

}  // namespace varnoli
