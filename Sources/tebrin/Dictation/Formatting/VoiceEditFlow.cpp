#include "tebrin/Dictation/Formatting/VoiceEditFlow.h"

#include "Platform/Clock.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/HotkeyCommand.h"
#include "tebrin/Dictation/Common/VoiceEditHint.h"
#include "tebrin/Dictation/Dictionary/DictionaryActions.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Dictionary/VoiceEditWords.h"
#include "tebrin/Dictation/Formatting/VoiceEditRequest.h"
#include "tebrin/Dictation/Formatting/VoiceEditRoute.h"
#include "tebrin/Dictation/Insertion/DictationInsertion.h"
#include "tebrin/Dictation/Insertion/InsertionText.h"
#include "tebrin/Dictation/Insertion/TextInserter.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/Keychain.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Input/HotkeyManager.h"

#include <cstdio>
#include <future>

namespace varnoli {
namespace {

using Tone = HUDMessageTone;
constexpr double messageSeconds = 4, hintSeconds = 6;
constexpr double pillChrome = 20 + 24 + 8, pillMaxWidth = 420;
constexpr double copiedSelectionSeconds = 10;

std::string chars(const std::string& text) { return std::to_string(InsertionText::characterCount(text)); }

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1fs", value);
    return text;
}

std::string providerName(OpenAIProvider provider) {
    if (provider == OpenAIProvider::chatgpt) return "ChatGPT";
    if (provider == OpenAIProvider::claude) return "Claude";
    return L10n::localized("dictation.settings.formatting.provider.custom");
}

std::vector<DictionaryEntry> dictionaryRows(const std::string& language) {
    if (!DictionaryStore::isConcreteRecognitionLanguage(language)) return {};
    return DictionaryStore::load(language).entries;
}

}  // namespace

VoiceEditFlow::VoiceEditFlow(Environment environment)
    : environment_(std::move(environment)),
      self_(std::make_shared<VoiceEditFlow*>(this)),
      quitting_(std::make_shared<std::atomic<bool>>(false)),
      cancellation_(std::make_shared<Transcriber::Cancellation>()),
      captureQueue_(std::make_unique<SerialQueue>("voice edit capture")),
      workerQueue_(std::make_unique<SerialQueue>("voice edit")) {
    if (!environment_.ask)
        environment_.ask = [quitting = cancellation_](const Config& routed, const std::string& message, const std::string& prompt) {
            return VoiceEdit::askService(routed, message, prompt, quitting);
        };
}

VoiceEditFlow::~VoiceEditFlow() { shutdown(); }

void VoiceEditFlow::shutdown() {
    if (quitting_->exchange(true)) return;
    *self_ = nullptr;
    cancellation_->cancel();
    captureQueue_.reset();
    workerQueue_.reset();
}

VoiceEdit::Desk VoiceEditFlow::desk() {
    return {environment_.accessibility, environment_.pasteboard, environment_.insertionDesktop().keys,
            environment_.main,          environment_.keyboard(), environment_.clock,
            environment_.pause};
}

bool VoiceEditFlow::onMain(const std::function<void()>& work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    environment_.main.post([weak = std::weak_ptr<VoiceEditFlow*>(self_), &work, done] {
        if (auto self = weak.lock(); self && *self) work();
        done->set_value();
    });
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (*quitting_) return false;
    return !*quitting_;
}

void VoiceEditFlow::warn(const std::string& key) {
    environment_.showMessage(L10n::localized(key), Tone::warning, messageSeconds);
}

// ---- Starting ----

bool VoiceEditFlow::beginIfSelected() {
    if (!Config::current().voiceEditOnSelection || !environment_.serviceIdle() || starting_ ||
        TextInserter::frontmostIsSelf(environment_.frontmost))
        return false;
    const std::optional<int> pid = TextInserter::frontmostPID(environment_.frontmost);
    if (pid) environment_.enableChromiumAccessibility(*pid);
    if (!VoiceEdit::focusedElementIsEditable(environment_.accessibility, pid)) return false;
    const std::optional<std::string> selection = DictionaryCapture::selectedText(environment_.accessibility, pid);
    if (!selection || trimmed(*selection).empty()) return false;
    const std::optional<std::string> context = VoiceEdit::surroundingText(environment_.accessibility, pid, *selection);
    const ControlOutcome outcome = arm({pid, *selection, true}, context);
    logInfo("voice edit: a dictation key over " + chars(*selection) + " selected chars" + (context ? " with context" : "") +
            " -> recording the instruction (" + outcome.label() + ")");
    return true;
}

void VoiceEditFlow::toggle() {
    if (environment_.serviceRecording() && pending()) {
        logInfo("voice edit: instruction finished -> " + environment_.finishInstruction().label());
        return;
    }
    if (!environment_.serviceIdle()) {
        environment_.flash(L10n::localized("dictation.status.stillProcessing"), messageSeconds);
        return;
    }
    if (starting_) return;
    starting_ = true;
    const std::optional<int> pid = TextInserter::frontmostPID(environment_.frontmost);
    captureQueue_->async([this, pid, capture = desk(), weak = std::weak_ptr<VoiceEditFlow*>(self_)]() mutable {
        if (auto self = weak.lock(); !self || !*self) return;
        const std::optional<VoiceEdit::Captured> captured = VoiceEdit::captureSelection(capture, pid);
        const std::optional<std::string> context =
            captured ? VoiceEdit::surroundingText(environment_.accessibility, pid, captured->selection) : std::nullopt;
        onMain([&] {
            starting_ = false;
            if (!captured) {
                environment_.alertSound();
                warn("dictation.voiceEdit.noSelection");
                return;
            }
            if (!environment_.serviceIdle()) return;
            const ControlOutcome outcome = arm({pid, captured->selection, captured->readByAccessibility}, context);
            logInfo("voice edit: recording the instruction for " + chars(captured->selection) + " selected chars" +
                    (context ? " with context" : "") + " -> " + outcome.label());
        });
    });
}

ControlOutcome VoiceEditFlow::arm(const VoiceEdit::Target& target, const std::optional<std::string>& context) {
    if (environment_.correctionWatchActive()) {
        environment_.finishCorrectionWatch();
        logInfo("correction watch: stopped (voice edit)");
    }
    pending_ = target;
    pendingContext_ = context;
    VoiceEdit::setStoredHint(VoiceEdit::hint(context, target.selection));
    environment_.markInstruction(true);
    const ControlOutcome outcome = environment_.startInstruction();
    if (outcome.kind != ControlOutcome::Kind::started) disarm();
    return outcome;
}

void VoiceEditFlow::disarm() {
    pending_.reset();
    pendingContext_.reset();
    VoiceEdit::setStoredHint(std::nullopt);
    environment_.markInstruction(false);
}

void VoiceEditFlow::applyPending(const std::string& instruction) {
    if (!pending_) return;
    const VoiceEdit::Target target = *pending_;
    const std::optional<std::string> context = pendingContext_;
    disarm();
    apply(instruction, target, context);
}

// ---- Applying ----

void VoiceEditFlow::apply(const std::string& instruction, const VoiceEdit::Target& target,
                          const std::optional<std::string>& context) {
    if (trimmed(instruction).empty()) return warn("dictation.voiceEdit.failed");
    const Config config = Config::reload();
    if (VoiceEdit::logsRoute(config)) logInfo("voice edit: asking " + VoiceEdit::routeLog(config));
    const double now = environment_.clock.now();
    VoiceEdit::Job job{instruction, target, context, {}, std::nullopt, VoiceEdit::routed(config)};
    if (retry_.continues(target.selection, now)) {
        std::vector<std::string> words = retry_.tried;
        if (retry_.lastAnswer) words.push_back(*retry_.lastAnswer);
        job.rejected = VoiceEdit::unique(words);
        if (!retry_.tried.empty()) job.original = retry_.tried.front();
    }
    logInfo("voice edit: applying a " + chars(instruction) + "-char instruction to " + chars(target.selection) + " chars" +
            (job.rejected.empty() ? "" : ", " + std::to_string(job.rejected.size()) + " word(s) already tried there"));
    if (appLog().debugEnabled() && !job.rejected.empty()) {
        std::string quoted;
        for (const std::string& word : job.rejected) quoted += (quoted.empty() ? "" : ", ") + quotedText(word);
        appLog().log(LogLevel::debug, "voice edit: ruling out " + quoted +
                                          (job.original ? ", reading from " + quotedText(*job.original) : ""));
    }
    workerQueue_->async([this, job, config, start = environment_.clock.uptime(), weak = std::weak_ptr<VoiceEditFlow*>(self_)] {
        if (auto self = weak.lock(); !self || !*self) return;
        const std::vector<DictionaryEntry> entries = dictionaryRows(VoiceEdit::baseLanguage(job.routed));
        const auto& ask = environment_.ask;
        const VoiceEdit::Outcome outcome = VoiceEdit::decide(
            job, entries, environment_.readings,
            [&](const std::string& message, const std::string& prompt) { return ask(job.routed, message, prompt); });
        if (*quitting_) return;
        if (outcome.kind == VoiceEdit::Outcome::Kind::misconfigured) {
            // Said again with what the settings lack, before the routing: a provider or key to add.
            const std::string account = OpenAIProviders::keyItem(job.routed.openaiBaseURL).account;
            const std::optional<VoiceEdit::RouteProblem> problem = VoiceEdit::routeProblem(
                config, [&](const std::string& service) { return Keychain::contains(service, account); });
            logWarning("voice edit: " + (problem ? problem->logged() : outcome.message.value_or("")));
            const std::string message =
                problem && problem->kind == VoiceEdit::RouteProblem::Kind::missingKey
                    ? L10n::localized("dictation.voiceEdit.noKey", {providerName(problem->provider)})
                    : L10n::localized("dictation.voiceEdit.failed");
            onMain([&] { environment_.showMessage(message, Tone::warning, messageSeconds); });
            return;
        }
        finish(job, outcome, start);
    });
}

void VoiceEditFlow::finish(const VoiceEdit::Job& job, const VoiceEdit::Outcome& outcome, double start) {
    using Kind = VoiceEdit::Outcome::Kind;
    const std::string elapsed = seconds(environment_.clock.uptime() - start);
    const std::string& selection = job.target.selection;
    switch (outcome.kind) {
    case Kind::failed:
    case Kind::misconfigured:
        onMain([&] { warn(outcome.message.value_or("dictation.voiceEdit.failed")); });
        return;
    case Kind::misheard:
        logInfo("voice edit: the reading was still too short in " + elapsed + " — left as it was");
        onMain([&] { warn("dictation.voiceEdit.misheard"); });
        return;
    case Kind::noOtherWord:
        logInfo("voice edit: no other word for " + chars(selection) + " chars in " + elapsed + " — left as it was");
        onMain([&] { warn("dictation.voiceEdit.noOtherWord"); });
        return;
    case Kind::unchanged:
        logInfo("voice edit: the answer was the selection as it was (" + elapsed + ")");
        onMain([&] {
            environment_.showMessage(L10n::localized("dictation.voiceEdit.unchanged"), Tone::success, messageSeconds);
        });
        return;
    case Kind::typeAnswer:
        logInfo("voice edit: " + chars(selection) + " -> " + chars(outcome.answer) + " chars in " + elapsed);
        if (appLog().debugEnabled())
            appLog().log(LogLevel::debug, "voice edit: " + quotedText(selection) + " by " + quotedText(job.instruction) +
                                              " -> " + quotedText(outcome.answer));
        typeAnswer(job, outcome.answer, start);
        return;
    }
}

void VoiceEditFlow::typeAnswer(const VoiceEdit::Job& job, const std::string& answer, double start) {
    const VoiceEdit::Target& target = job.target;
    const std::string selectionNow =
        trimmed(DictionaryCapture::selectedText(environment_.accessibility, target.pid).value_or(""));
    std::optional<int> front;
    bool busy = true;
    if (!onMain([&] {
            front = TextInserter::frontmostPID(environment_.frontmost);
            busy = !environment_.serviceIdle();
        }))
        return;
    const std::string selected = trimmed(target.selection);
    std::optional<std::string> reason;
    if (busy) reason = "a dictation is running";
    else if (target.pid && front != target.pid) reason = "another app is in front";
    else if (target.readByAccessibility && selectionNow != selected) reason = "the selection changed";
    else if (!target.readByAccessibility && !selectionNow.empty() && selectionNow != selected) reason = "the selection changed";
    else if (!target.readByAccessibility && environment_.clock.uptime() - start > copiedSelectionSeconds)
        reason = "too late to tell";
    if (reason) {
        logWarning("voice edit: not typed — " + *reason + " while the answer was on its way (" +
                   seconds(environment_.clock.uptime() - start) + ")");
        onMain([&] { warn("dictation.voiceEdit.targetChanged"); });
        return;
    }
    const DictationInsertion::Result result = DictationInsertion::insert(answer, job.routed, environment_.insertionDesktop());
    onMain([&] {
        if (result.kind != DictationInsertion::Result::Kind::completed) {
            logWarning("voice edit: insertion ended as " + result.description());
            // The window did not take the answer, or a key could not be sent: it waits on the clipboard.
            if (result.kind == DictationInsertion::Result::Kind::failedCopied)
                return warn("dictation.flash.typingFailed.copied");
            return warn("dictation.voiceEdit.failed");
        }
        const double now = environment_.clock.now();
        retry_.record(target.selection, answer, now);
        produced_.note(answer, now);
        showResult(target.selection, answer, job.original, job.routed);
    });
}

void VoiceEditFlow::showResult(const std::string& selection, const std::string& answer,
                               const std::optional<std::string>& original, const Config& config) {
    const std::string summary = VoiceEdit::summary(selection, answer);
    environment_.clearCorrectionWatchOffer();
    auto plain = [&] { environment_.showMessage(summary, Tone::success, messageSeconds); };
    const std::optional<VoiceEditDictionary::Pair> pair = VoiceEditDictionary::pair(original, selection, answer);
    const std::string language = VoiceEdit::baseLanguage(config);
    if (!pair || language.empty() || language == "auto") {
        offer_.reset();
        return plain();
    }
    if (std::holds_alternative<VoiceEditDictionary::Existing>(VoiceEditDictionary::plan(*pair, true, dictionaryRows(language)))) {
        offer_.reset();
        return plain();
    }
    offer_ = VoiceEditDictionary::Offer{*pair, language, environment_.clock.now()};
    const std::string trigger = commandTriggerFilter(environment_.addWordKey());
    const std::optional<std::string> hinted =
        VoiceEditDictionary::summary(summary, trigger == "none" ? std::nullopt
                                                                : std::optional<std::string>(HotkeyManager::displayString(trigger)));
    if (hinted && environment_.successPillWidth(*hinted) + pillChrome <= pillMaxWidth)
        return environment_.showMessage(*hinted, Tone::success, hintSeconds);
    plain();
}

}  // namespace varnoli
