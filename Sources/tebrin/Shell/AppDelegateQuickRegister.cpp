// The add-word command: gathers which word the user means (a pair the correction watch or a voice
// edit offered, a word fixed by hand, the selection, a parked panel, a word copied since) and opens
// Quick Register over the recent dictations, or the Dictionary pane before the first dictation.
#include "tebrin/Shell/AppDelegate.h"

#include "Platform/Clock.h"
#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Dictionary/DictionaryActions.h"
#include "tebrin/Dictation/Dictionary/DictionaryLearning.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterController.h"
#include "tebrin/Dictation/Formatting/VoiceEditFlow.h"
#include "tebrin/Dictation/Insertion/FocusedField.h"
#include "tebrin/Dictation/Service/Delivery.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Shell/SettingsWindowWiring.h"

#include <unistd.h>

#include <algorithm>

namespace varnoli {
namespace {

// This identifier divides the history: rows carrying it are taken as dictations, and text rows
// without it as copies from elsewhere.
const char* const qrOwnBundle = "jp.varnoli.app";

void qrInfo(const std::string& line) { appLog().log(LogLevel::info, line); }
void qrDebug(const std::string& line) {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, line);
}

// Counts the pieces SplitText makes and not bytes, as a letter can take several bytes in UTF-8.
size_t qrCharacterCount(const std::string& text) { return SplitText(text).size(); }

// Where the starting point came from, for the log line.
std::string qrPickedDescription(const QuickRegister::Picked& picked) {
    return "the selection, words " + std::to_string(picked.span.first) + "-" + std::to_string(picked.span.last) +
           " in dictation " + std::to_string(picked.item) + " (by " + QuickRegister::methodName(picked.method) + ")";
}

}  // namespace

std::string quickRegisterDefaultLanguage(const std::string& spokenLanguage) {
    return DictationDelivery::primaryLanguageSubtag(spokenLanguage);
}

// Takes the 50 newest rows of this program and gives their texts with times in seconds, newest
// first. Rows without a bundle are dropped here. Rows of the same time keep their order.
std::vector<std::pair<std::string, double>> quickRegisterDictations(std::vector<ClipEntry> rows) {
    std::erase_if(rows, [](const ClipEntry& row) { return row.bundleId != std::optional<std::string>(qrOwnBundle); });
    std::stable_sort(rows.begin(), rows.end(), [](const ClipEntry& a, const ClipEntry& b) { return a.tsms > b.tsms; });
    // The cut comes before the check for text, so a row without text uses up a place: with 3 of
    // them among the 50 newest, 47 pairs come out.
    if (rows.size() > 50) rows.resize(50);
    std::vector<std::pair<std::string, double>> pairs;
    // Times are stored in milliseconds, so 1500 becomes 1.5.
    for (const ClipEntry& row : rows)
        if (row.text) pairs.emplace_back(*row.text, double(row.tsms) / 1000);
    return pairs;
}

// The counterpart for copies: text rows from other programs, up to the 300 newest. A row with no
// bundle is kept here, as its source is not known to be this program. Filtering first means that
// dictations do not use up the 300 places.
std::vector<std::string> quickRegisterCopiedTexts(std::vector<ClipEntry> rows) {
    std::erase_if(rows, [](const ClipEntry& row) {
        return row.kind != "text" || row.bundleId == std::optional<std::string>(qrOwnBundle);
    });
    std::stable_sort(rows.begin(), rows.end(), [](const ClipEntry& a, const ClipEntry& b) { return a.tsms > b.tsms; });
    if (rows.size() > 300) rows.resize(300);
    std::vector<std::string> texts;
    for (const ClipEntry& row : rows)
        if (row.text) texts.push_back(*row.text);
    return texts;
}

// The rows go in newest first, and beginRegistering treats item 0 as the latest dictation. The
// records of the delivery state add what the history rows do not hold.
std::vector<QuickRegister::Item> AppDelegate::quickRegisterItems() {
    return QuickRegister::items(quickRegisterDictations(history_->recent()), dictation->deliveryState().quickRegisterRecords);
}

// Runs in three stages: read the focused field and selection, look for a pair of misheard and
// correct word, then choose a starting point. A pair goes before a selection, a selection before a
// parked panel, and a parked panel before a copied word. The field is read before this program
// opens any window, as a new window could take the focus.
void AppDelegate::beginRegistering(DictionaryAction action) {
    const std::string label(DictionaryActions::command(action).label);
    // With a panel already open it is raised and nothing more is done, so the offers and the
    // parked panel are left untouched.
    if (quickRegister_) {
        quickRegister_->bringToFront();
        return;
    }
    auto* learning = dynamic_cast<DictionaryLearning*>(dictation->learning.get());
    // A running watch is ended before its offer is looked at further down.
    if (learning && learning->watch().isActive()) {
        learning->watch().finish();
        qrInfo("correction watch: stopped (add word)");
    }
    const std::optional<FrontApplication> front = services_.frontmost->current();
    const std::optional<int> frontPID = front ? front->pid : std::nullopt;
    const FocusedField::Outcome outcome = FocusedField::read(FocusedField::all, accessibility(), int(::getpid()), frontPID,
                                                             front ? front->name.value_or("?") : "");
    std::optional<QuickRegister::Field> field;
    std::optional<FocusedFieldRead> read;
    if (outcome.field) {
        const FocusedField::Read& f = *outcome.field;
        std::optional<QuickRegister::Range> range;
        // A range needs both numbers; with one of them missing the field counts as having none.
        if (f.location && f.length) range = QuickRegister::Range{*f.location, *f.length};
        field = QuickRegister::Field{f.selected, f.value, range};
        read = FocusedFieldRead{f.selected, f.value, range ? std::optional(std::pair(range->location, range->length)) : std::nullopt,
                                FocusedField::agreement(f)};
    }
    const std::string summary = fieldSummary(read, outcome.trace);
    const std::optional<std::string> selection = field ? field->selection() : std::nullopt;
    // A selection of blanks counts as no selection. When this text is not empty, selection is sure
    // to have a value, which the later use of *selection relies on.
    const std::string trimmedSelection = trimmed(selection.value_or(""));
    const std::vector<QuickRegister::Item> items = quickRegisterItems();
    const double now = services_.clock->now();
    DictationDelivery::State& state = dictation->deliveryState();

    // A pair: the first source that gives one wins.
    std::optional<VoiceEditDictionary::Pair> pair;
    std::string source = "nothing";
    // fromWatch tells where the pair came from; answerNoted tells whether the learning side is to
    // hear how the user answers.
    bool fromWatch = false, answerNoted = false;
    if (learning && learning->correctionWatchOffer()) {
        // The offer is taken first and then asked for a pair that fits the time and the selection.
        // One that gives none falls through to the next source.
        if (auto offered = learning->takeOffer()->pairAt(now, selection)) {
            pair = offered, source = "the correction watch's pair", fromWatch = answerNoted = true;
            qrInfo("correction watch: accepted into Quick Register");
        }
    }
    auto* flow = dynamic_cast<VoiceEditFlow*>(dictation->voiceEdit.get());
    if (!pair && flow && flow->dictionaryOffer()) {
        // answerNoted stays false for a pair from a voice edit, so its answer is not reported to
        // the learning side.
        if (auto offered = flow->takeOffer()->pairAt(now, selection)) pair = offered, source = "the voice edit's correction";
    }
    const std::string clipboard = DictionaryCapture::clipboardText(*services_.pasteboard);
    // The two branches split on the selection: with one, it is compared with the last dictation;
    // without one, the content of the field is. A selection that matches nothing does not fall
    // back to the field.
    if (!pair && !items.empty() && !trimmedSelection.empty()) {
        const DictationCorrection::Asked asked{label, state.lastDictation, frontPID,
                                               outcome.field, clipboard, [this] { return services_.clock->now(); }};
        if (auto match = DictationCorrection::fromLastDictation(asked, *readings)) {
            pair = match->pair, answerNoted = true;
            source = std::string("the selection fixed by hand (") +
                     (match->method == DictationCorrection::Match::Method::position ? "position" : "reading") + ")";
        }
    } else if (!pair && !items.empty()) {
        const auto& last = state.lastDictation;
        // No last dictation gives -1, which fails the test below, as does a clock set back.
        // Inserted at 1000, a dictation still counts at 1250 (age 250) but not at 1301 (age 301).
        // The process and the text of the newest item must match as well, so that a field is not
        // compared with a dictation that went elsewhere.
        const double age = last ? now - last->insertedAt : -1;
        if (last && age >= 0 && age <= 300 && frontPID == last->pid && trimmed(last->final) == items[0].text && field &&
            field->value) {
            // The caret is the start of the range; without a range the comparison goes ahead with
            // no caret.
            const std::optional<int64_t> caret = field->range ? std::optional(field->range->location) : std::nullopt;
            if (auto fixed = QuickRegister::fieldFix(last->final, *field->value, caret))
                pair = fixed, source = "a word fixed in the field", answerNoted = true;
        }
    }
    // One reading serves both comparisons below, which have different starting marks:
    // clipboardSinceParked_ is set when a panel is parked, clipboardSince_ is kept apart from it.
    const int64_t changeCount = services_.pasteboard->changeCount();
    const std::optional<std::string> copiedSinceParking =
        QuickRegister::copiedWord(clipboard, clipboardSinceParked_.changed(changeCount));
    std::optional<QuickRegisterSetup> resumeSetup;
    if (!pair && trimmedSelection.empty()) {
        // A parked panel is asked for only when neither a pair nor a selection says what the user
        // means.
        if (auto taken = state.parkedQuickRegister.take(now, selection, copiedSinceParking)) {
            // The dictation is found again by its text because positions shift: one parked at
            // index 0 is at index 2 after two newer dictations. If it is no longer among the
            // items, resumeSetup stays empty and the command goes on to the copied word.
            auto item = std::find_if(items.begin(), items.end(),
                                     [&](const QuickRegister::Item& i) { return i.text == taken->first.itemText; });
            if (item != items.end())
                resumeSetup = QuickRegisterSetup{items, std::nullopt, quickRegisterDefaultLanguage(Config::current().spokenLanguage),
                                                 voiceEditProduced(), now, size_t(item - items.begin()), taken->second,
                                                 std::nullopt, std::nullopt};
        }
    }
    const std::optional<std::string> copied = QuickRegister::copiedWord(clipboard, clipboardSince_.changed(changeCount));
    // Quick Register needs a dictation to show, so without one the Dictionary pane takes over,
    // filled from the selection or the pasteboard.
    if (items.empty()) {
        qrInfo(label + ": no dictation yet, the Dictionary pane; field: " + summary);
        openDictionaryPane(action, DictionaryCapture::captureText(selection, *services_.pasteboard));
        return;
    }

    // The starting point.
    QuickRegisterSetup setup{items, std::nullopt, quickRegisterDefaultLanguage(Config::current().spokenLanguage),
                             voiceEditProduced(), now, 0, std::nullopt, std::nullopt, std::nullopt};
    if (pair) {
        // With the pair "jon" and "John" and a newest dictation "call jon today", the misheard
        // word is found and the pair becomes a fix in place. If it is not there, just "John" is
        // offered, as there is no spot to mark.
        if (QuickRegister::span(pair->misheard, QuickRegister::segments(items[0].text)))
            setup.fieldFix = pair;
        else
            setup.offered = pair->correct;
    } else if (!trimmedSelection.empty()) {
        // Looks for the selection among the texts of the items, in the same order, so that
        // picked->item is also the index the panel starts at.
        if (auto picked = QuickRegister::picked(field, [&] {
                std::vector<std::string> texts;
                for (const QuickRegister::Item& item : items) texts.push_back(item.text);
                return texts;
            }())) {
            setup.picked = picked, setup.startIndex = picked->item, source = qrPickedDescription(*picked);
        } else {
            const std::string offered = DictionaryCapture::sanitize(*selection);
            // A selection over the word limit, or empty after cleaning, is not offered; the panel
            // still opens, at the newest dictation.
            if (!offered.empty() && qrCharacterCount(offered) <= QuickRegister::wordLimit) setup.offered = offered;
            source = "the selection, not in a dictation — offered";
        }
    } else if (resumeSetup) {
        qrInfo(label + ": Quick Register brought back" + (copiedSinceParking ? " with a word copied since" : "") +
                 "; field: " + summary);
        // The setup made above already holds the parked state, so it replaces the fresh one. No
        // answer is awaited, since this branch is reached without a pair.
        openQuickRegister(std::move(*resumeSetup), nullptr);
        return;
    } else if (copied) {
        setup.offered = copied, source = "a word copied since, offered";
    }
    qrInfo(label + ": Quick Register over " + std::to_string(items.size()) + " dictation(s), starting from " + source +
             "; field: " + summary);
    std::function<void(bool)> onAnswer;
    if (pair && answerNoted) {
        // The callback outlives this method, so it holds its own copy of the pair and looks the
        // delegate and the learning object up again when the answer comes.
        onAnswer = [weak = std::weak_ptr<AppDelegate*>(self_), answered = *pair, fromWatch](bool registered) {
            auto self = weak.lock();
            if (!self || !*self) return;
            if (auto* learned = dynamic_cast<DictionaryLearning*>((*self)->dictation->learning.get()))
                learned->noteCorrectionAnswer(answered, registered, fromWatch);
        };
    }
    openQuickRegister(std::move(setup), std::move(onAnswer));
}

void AppDelegate::addWord() { beginRegistering(DictionaryAction::addWord); }

// The popup's register-word row: the panel over the recent dictations, at the row's text (added
// to them when it is older than the 50 newest).
void AppDelegate::openQuickRegister(const ClipEntry& row) {
    const std::string text = trimmed(row.text.value_or(""));
    // A row with no text, or with blanks alone, opens nothing.
    if (text.empty()) return;
    std::vector<QuickRegister::Item> items = quickRegisterItems();
    // Matched by trimmed text and not by time, so a row whose text was dictated more than once
    // starts at the first match.
    auto found = std::find_if(items.begin(), items.end(), [&](const QuickRegister::Item& item) { return item.text == text; });
    size_t start = size_t(found - items.begin());
    if (found == items.end()) {
        QuickRegister::Item item{text, double(row.tsms) / 1000, std::nullopt, std::nullopt};
        // The delivery state may still know what was replaced in this text and its language;
        // without a record both stay unset.
        if (const QuickRegister::Record* record = dictation->deliveryState().quickRegisterRecords.record(text))
            item.replaced = record->replaced, item.language = record->language;
        items.push_back(std::move(item));
        // The added row goes to the end, so the positions of the others do not change: after 50
        // items it is number 50, counted from 0.
        start = items.size() - 1;
    }
    qrDebug("add_word: Quick Register from the history, dictation " + std::to_string(start) + " of " +
            std::to_string(items.size()));
    QuickRegisterSetup setup{std::move(items), std::nullopt, quickRegisterDefaultLanguage(Config::current().spokenLanguage),
                             voiceEditProduced(), services_.clock->now(), start, std::nullopt, std::nullopt, std::nullopt};
    openQuickRegister(std::move(setup), nullptr);
}

void AppDelegate::openDictionary() { openSettings(std::string("dictionary"), false); }

// Turns false as soon as onFinish moves the panel out, a little before the panel itself is
// destroyed.
bool AppDelegate::quickRegisterOpen() const { return quickRegister_ != nullptr; }

void AppDelegate::openDictionaryPane(DictionaryAction action, const std::string& captured) {
    // The pane is opened before settingsWindow is used below, so the call to add a word reaches
    // the window that is on screen.
    openSettings(std::string("dictionary"), false);
    const std::string label(DictionaryActions::command(action).label);
    const auto caution = VoiceEditDictionary::caution(captured, voiceEditProduced(), services_.clock->now());
    // Text that a voice edit typed is not evidence of a word misheard, so it goes in by its own
    // call.
    if (caution == VoiceEditDictionary::Caution::madeByVoiceEdit) {
        settingsWindow->beginAddingWordMadeByVoiceEdit(captured);
        qrDebug(label + ": no dictation yet; captured " + std::to_string(qrCharacterCount(captured)) +
                  " characters a voice edit typed — not used as a misreading");
        return;
    }
    settingsWindow->beginAddingWord(captured);
    qrDebug(label + ": no dictation yet; " +
              (captured.empty() ? std::string("nothing captured")
                                : "captured " + std::to_string(qrCharacterCount(captured)) + " characters"));
}

VoiceEditDictionary::Produced AppDelegate::voiceEditProduced() {
    auto* flow = dynamic_cast<VoiceEditFlow*>(dictation->voiceEdit.get());
    // Without a voice edit flow the answer is an empty record, which callers can pass on without a
    // check.
    return flow ? flow->produced() : VoiceEditDictionary::Produced{};
}

// Replaces an open panel, connects the new one to the delegate, shows it and then has the copied
// words indexed in the background. The hooks hold the delegate weakly, as the panel may outlast
// it.
void AppDelegate::openQuickRegister(QuickRegisterSetup setup, std::function<void(bool)> onAnswer) {
    if (quickRegister_) quickRegister_->close();
    DictationDelivery::State& state = dictation->deliveryState();
    // Emptied after the close above, so that anything onPark stores during that close is dropped
    // too: a new panel starts with nothing parked.
    state.parkedQuickRegister.empty();
    // The setup is moved from in one of the two arms, so it must not be read after this line.
    auto panel = services_.makeQuickRegister ? services_.makeQuickRegister(std::move(setup))
                                             : std::make_unique<QuickRegisterController>(std::move(setup), services_.frontmost);
    // Kept for comparing identity and not dereferenced: by the time a callback runs, the panel may
    // be gone.
    QuickRegisterPanel* made = panel.get();
    std::weak_ptr<AppDelegate*> weak = self_;
    auto delegate = [weak]() -> AppDelegate* {
        auto self = weak.lock();
        return self ? *self : nullptr;
    };
    QuickRegisterHooks& hooks = panel->hooks();
    hooks.readings = readings.get();
    // The change count is noted at the moment of parking; beginRegistering compares with it to
    // tell a word copied since from one that was there before.
    hooks.onPark = [delegate](const QuickRegister::Parked& parked) {
        AppDelegate* d = delegate();
        if (!d) return;
        d->dictation->deliveryState().parkedQuickRegister.parked = parked;
        d->clipboardSinceParked_ = QuickRegister::ClipboardSince::from(d->services_.pasteboard->changeCount());
        qrDebug("add_word: Quick Register parked for 10 min");
    };
    hooks.onOpenDictionary = [delegate] {
        AppDelegate* d = delegate();
        if (!d) return;
        qrDebug("add_word: Dictionary pane opened from Quick Register");
        d->openSettings(std::string("dictionary"), false);
    };
    // The settings window may be showing the same dictionary, so it is told before the write and
    // again after it with the language and the entry.
    hooks.beforeWrite = [delegate] {
        if (AppDelegate* d = delegate()) d->settingsWindowForDictionary().dictionaryWillChangeOutside();
    };
    hooks.afterWrite = [delegate](const std::string& language, const std::optional<DictionaryEntry>& entry) {
        if (AppDelegate* d = delegate()) d->settingsWindowForDictionary().dictionaryDidChangeOutside(language, entry);
    };
    // A message means that a word was registered, and no message that the panel closed without
    // one; onAnswer gets just that. Moving the panel out empties quickRegister_ at once, while the
    // posted job keeps the object, and this function stored in it, alive until later. The shared
    // pointer makes that job copyable, which a unique pointer would not.
    hooks.onFinish = [delegate, made, onAnswer](const std::optional<std::string>& message) {
        AppDelegate* d = delegate();
        if (!d) return;
        // The panel goes after its close has returned: this runs inside it.
        if (d->quickRegister_.get() == made)
            d->services_.mainQueue->post([kept = std::shared_ptr<QuickRegisterPanel>(std::move(d->quickRegister_))] {});
        if (onAnswer) onAnswer(message.has_value());
        if (message) d->dictation->hud->showMessage(*message, DictationDelivery::HUDTone::success, 4);
    };
    // Stored before it is shown, so that a finish during show finds it as the current panel.
    quickRegister_ = std::move(panel);
    quickRegister_->show();

    // Copies from other applications feed the spelling suggestions once indexed in the background.
    std::vector<std::string> texts = quickRegisterCopiedTexts(history_->recent());
    Readings* reader = readings.get();
    MainQueue* main = services_.mainQueue;
    // The background job works on its own copy of the texts and does not touch the delegate; the
    // result goes to the main thread first. The readings are a plain pointer, so they must live
    // until the job is done.
    quickRegisterQueue().async([texts = std::move(texts), reader, main, delegate, made] {
        QuickRegister::CopyIndex index = QuickRegister::copyIndex(texts, *reader);
        main->post([index = std::move(index), delegate, made]() mutable {
            AppDelegate* d = delegate();
            if (!d || d->quickRegister_.get() != made) return;  // that panel is gone
            QuickRegisterPanel& panel = *d->quickRegister_;
            panel.setRecentCopies(std::move(index));
            // The index is handed over in any case, but redrawing makes sense only with a window
            // that is still in use.
            if (panel.hasWindow() && !panel.isDone()) panel.refresh();
        });
    });
}

// Made on first use. Being serial, it indexes for one panel at a time when several are opened in
// quick succession.
SerialQueue& AppDelegate::quickRegisterQueue() {
    if (!quickRegisterQueue_) quickRegisterQueue_ = std::make_unique<SerialQueue>("jp.varnoli.app.quickRegister.copies");
    return *quickRegisterQueue_;
}

SettingsWindowFacade& AppDelegate::settingsWindowForDictionary() {
    if (dynamic_cast<SettingsWindowStandIn*>(settingsWindow.get())) settingsWindow = makeSettingsWindow(*this);
    return *settingsWindow;
}

}  // namespace varnoli
