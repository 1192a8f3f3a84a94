/*
 * Drives the small panel that registers a misheard word with its correct spelling in the
 * dictionary. Loading an item splits its text into words, looks for suspects and picks a span; a
 * pick builds candidates and fills the field, and each change ends in a refresh that asks again
 * what registering would do. Registering writes through the hooks, then shows a done row that
 * closes by timer unless undone. The picked span, cursor, candidates and field text are the state
 * these steps share. Callbacks hold the controller weakly, because a hook called while closing may
 * destroy it.
 */
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterController.h"

#include "Platform/Readings.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterFlowView.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterPalette.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterParts.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterWordsView.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/DictionaryLanguage.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <set>

namespace varnoli {
namespace {

namespace Palette = QuickRegisterPalette;
using QuickRegister::Span;

QString qrQString(const std::string& text) { return QString::fromStdString(text); }

double secondsNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000; }

// Line feed, vertical tab, form feed, carriage return, next line, line and paragraph separators.
bool holdsLineBreak(const std::string& text) {
    // Looking at UTF-16 units suffices, since these separators all lie in the basic plane.
    for (QChar c : qrQString(text))
        if ((c >= QChar(0x0A) && c <= QChar(0x0D)) || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029))
            return true;
    return false;
}

// Whether a span's joined words can still be one registered word.
bool fitsOneWord(const std::string& joined) {
    return SplitText(joined).size() <= QuickRegister::wordLimit && !holdsLineBreak(joined);
}

// Null means the pill carries no tag; refreshCandidates tests for it.
const char* tagKey(QuickRegister::Source source) {
    switch (source) {
    case QuickRegister::Source::fixedInField: return "dictation.quickRegister.tag.field";
    case QuickRegister::Source::dictionary: return "dictation.quickRegister.tag.dictionary";
    case QuickRegister::Source::recentCopy: return "dictation.quickRegister.tag.copy";
    case QuickRegister::Source::kana: return nullptr;
    }
    return nullptr;
}

// The after line of a registration.
std::string afterText(const QuickRegister::Registration& r) {
    const std::string& m = r.pair.misheard;
    const std::string& c = r.pair.correct;
    // The cases go from strongest to weakest: an entry that changes nothing, then a hint alone,
    // then a rule beside an existing hint, then a plain rule. A changed order would announce a new
    // rule for one that is there already.
    if (r.unchanged == QuickRegister::Unchanged::ruleAlready) return L10n::localized("dictation.quickRegister.unchanged.rule", {m, c});
    if (r.unchanged == QuickRegister::Unchanged::hintAlready) return L10n::localized("dictation.quickRegister.unchanged.hint", {c});
    if (!r.replacing) return L10n::localized("dictation.quickRegister.after.hint", {c});
    if (std::holds_alternative<VoiceEditDictionary::Hint>(r.standing))
        return L10n::localized("dictation.quickRegister.after.ruleHintExists", {m, c});
    return L10n::localized("dictation.quickRegister.after.rule", {m, c});
}

// The warning line of a registration; empty for none.
std::string warningText(const QuickRegister::Registration& r) {
    using Caution = VoiceEditDictionary::Caution;
    const std::string& m = r.pair.misheard;
    // A reason for registering only a hint is looked at before the opt-in cautions, so at most one
    // warning shows.
    if (r.hintOnly) {
        if (const auto* notTheirs = std::get_if<QuickRegister::NotTheRecognizers>(&*r.hintOnly))
            return L10n::localized(notTheirs->caution == Caution::madeByVoiceEdit ? "dictation.voiceEdit.register.madeUp"
                                                                                  : "dictation.voiceEdit.register.notFromRecognizer",
                                   {m});
        // When nothing would change, this returns an empty line at once and the cautions below are
        // not consulted.
        if (const auto* taken = std::get_if<QuickRegister::MisheardTaken>(&*r.hintOnly))
            return r.unchanged ? std::string() : L10n::localized("dictation.voiceEdit.register.misheardTaken", {m, taken->other});
    }
    if (r.optInCaution == Caution::latinLetters) return L10n::localized("dictation.voiceEdit.register.latin", {m});
    if (r.optInCaution == Caution::shortHiragana) return L10n::localized("dictation.voiceEdit.register.shortKana", {m});
    return {};
}

}  // namespace

QuickRegisterController::QuickRegisterController(QuickRegisterSetup setup, FrontmostApplication* frontmost)
    : setup_(std::move(setup)), frontmost_(frontmost), self_(std::make_shared<QuickRegisterController*>(this)) {
    makeViews();
    content_ = makeContent();
    QuickRegisterViews& v = views_;
    // A higher item index is an older text, so "older" steps by +1.
    v.olderButton->onPress = weakly([](QuickRegisterController& self) { self.step(+1); });
    v.newerButton->onPress = weakly([](QuickRegisterController& self) { self.step(-1); });
    v.dictionaryLink->onPress = weakly([](QuickRegisterController& self) {
        if (!self.window_) return;
        // Cleared before closing, so windowWillClose does not park the unfinished entry when the
        // user leaves for the dictionary.
        self.parksOnClose_ = false;
        // Copied to a local first: after the close `self` may be gone, and only the copy can still
        // be called.
        auto open = self.hooks_.onOpenDictionary;
        self.closeGivingFocusBack();  // the host may let go of the panel here
        if (open) open();
    });
    // This handler takes arguments, which weakly() cannot pass on, so the same two checks are
    // written out.
    v.words->onPick = [weak = std::weak_ptr<QuickRegisterController*>(self_)](size_t word, bool shift) {
        if (auto self = weak.lock(); self && *self) (*self)->clicked(word, shift);
    };
    v.registerButton->onPress = weakly([](QuickRegisterController& self) { self.registerPicked(); });
    v.undoButton->onPress = weakly([](QuickRegisterController& self) { self.undoPressed(); });
    // Qt sends clicked only for a user's action, not for setChecked, so refreshDecision can set
    // the box without ending up here.
    QObject::connect(v.optIn, &QCheckBox::clicked, v.optIn, [weak = std::weak_ptr<QuickRegisterController*>(self_)](bool on) {
        if (auto self = weak.lock(); self && *self) (*self)->optInChanged(on);
    });
    // textEdited is not sent by setText. Code that fills the field must therefore call
    // fieldTextChanged or refresh itself.
    QObject::connect(v.field, &QLineEdit::textEdited, v.field,
                     weakly([](QuickRegisterController& self) { self.fieldTextChanged(); }));
}

QuickRegisterController::~QuickRegisterController() {
    *self_ = nullptr;
    if (closeTimer_) closeTimer_->stop();
    // Later: the panel may be closing from one of its own events right now.
    if (window_) {
        window_->hide();
        window_->deleteLater();
    } else {
        // No window was built, so the content still belongs to the controller.
        delete content_;  // and the views in it
    }
}

std::function<void()> QuickRegisterController::weakly(std::function<void(QuickRegisterController&)> work) {
    // Both tests are needed: the lock fails once the box is gone, and the pointer in it is null
    // once the destructor has begun. `work` may destroy the controller, so nothing here touches it
    // afterwards.
    return [weak = std::weak_ptr<QuickRegisterController*>(self_), work = std::move(work)] {
        auto self = weak.lock();
        if (self && *self) work(**self);
    };
}

std::string QuickRegisterController::fieldText() const { return views_.field->text().toStdString(); }

// ---- Showing and closing ----

void QuickRegisterController::show(std::optional<Rect> visibleFrame) {
    if (!window_) build();
    // A given frame means the panel is shown without taking the keyboard: no earlier application
    // is remembered and the window is not activated.
    if (frontmost_ && !visibleFrame) {
        before_ = frontmost_->current();
        // A window of this application is not remembered, so closing does not hand focus back to
        // it.
        if (before_ && isOwnApplication(*before_)) before_.reset();
    }
    placedArea_ = visibleFrame;
    heightFloor_ = 0;
    const size_t last = setup_.items.empty() ? 0 : setup_.items.size() - 1;
    // The start index is capped at the last item. The load must come before applyResume, which
    // checks its span against the fresh segments and replaces the pick made here.
    load(std::min(last, setup_.startIndex), true);
    applyResume();
    place(visibleFrame);
    window_->show();
    if (!visibleFrame) bringToFront();
    focusField();
}

void QuickRegisterController::bringToFront() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
    focusField();
}

void QuickRegisterController::focusField() {
    views_.field->setFocus(Qt::OtherFocusReason);
    // With the whole text selected, typing replaces the proposed spelling, and fieldKey still lets
    // Left and Right move between words.
    views_.field->selectAll();
}

void QuickRegisterController::close() {
    if (closeTimer_) closeTimer_->stop();
    // closed_ is set in windowWillClose, so a second call does not close the window again.
    if (window_ && !closed_) window_->close();
}

// Escape, the automatic close and the dictionary link give the keyboard back to the window that
// had it when the panel opened.
void QuickRegisterController::closeGivingFocusBack() {
    // Both values are copied because close() may end in onFinish, where the host can destroy this
    // controller. The activation follows the close and uses only the copies.
    FrontmostApplication* frontmost = frontmost_;
    const std::optional<FrontApplication> before = before_;
    close();
    if (frontmost && before) frontmost->activate(*before);
}

void QuickRegisterController::windowWillClose() {
    if (closed_) return;
    // Set before any hook runs, so a close triggered again from inside a hook returns at once.
    closed_ = true;
    if (closeTimer_) closeTimer_->stop();
    // Each hook is taken out of hooks_ as it is used, so neither can be called twice.
    auto park = std::exchange(hooks_.onPark, nullptr);
    // Only an unfinished entry is parked, with enough to rebuild it: item text, span, typed
    // spelling, opt-in and time. After a registration there is nothing left to resume.
    if (parksOnClose_ && !isDone_ && park && !setup_.items.empty())
        park({setup_.items[itemIndex_].text, span_, fieldText(), ruleOptIn_, secondsNow()});
    parksOnClose_ = false;
    std::optional<std::string> message = std::exchange(finishMessage_, std::nullopt);
    // Must stay the last statement, as no member may be read after it.
    if (auto finish = std::exchange(hooks_.onFinish, nullptr)) finish(message);  // may let go of the panel
}

// ---- Loading an item ----

std::string QuickRegisterController::language() const {
    const QuickRegister::Item& item = setup_.items[itemIndex_];
    // The canonical code is also the key of indexes_, so the index dropped after a registration is
    // the same one dictionaryIndex would find.
    return DictionaryStore::canonicalLanguage(item.language.value_or(setup_.defaultLanguage));
}

QuickRegister::ReadingFunction QuickRegisterController::readingFunction() {
    if (hooks_.readings) return QuickRegister::readingWith(*hooks_.readings);
    // Without readings from the host, a MeCab reader is made on first use and kept for later
    // calls.
    if (!ownReadings_) ownReadings_ = makeMecabReadings();
    return QuickRegister::readingWith(*ownReadings_);
}

const QuickRegister::DictionaryIndex& QuickRegisterController::dictionaryIndex() {
    const std::string code = language();
    auto found = indexes_.find(code);
    // Built on first use for each language and kept, since it loads the document and takes
    // readings. registerPicked and undoPressed must erase it whenever the entries change, or
    // suspects and candidates would come from the old ones.
    if (found == indexes_.end())
        found = indexes_.emplace(code, QuickRegister::DictionaryIndex(QuickRegister::loadDocument(hooks_, code).entries,
                                                                      readingFunction())).first;
    return found->second;
}

// Runs of up to three adjoining words that read like a dictionary spelling written otherwise; the
// longest run from a word wins, and the walk goes on after it.
void QuickRegisterController::findSuspects() {
    suspects_.clear();
    const QuickRegister::DictionaryIndex& index = dictionaryIndex();
    // With no spellings to match, no reading is taken at all.
    if (index.spellings.empty() || segments_.empty()) return;
    const QuickRegister::ReadingFunction reading = readingFunction();
    size_t s = 0;
    while (s < segments_.size()) {
        if (!segments_[s].isWord) {
            ++s;
            continue;
        }
        std::optional<std::pair<Span, std::string>> found;
        std::string joined;
        // A run starts at s, covers s to s + 2 at most and stops at the first segment that is not
        // a word.
        for (size_t last = s; last < segments_.size() && last < s + 3 && segments_[last].isWord; ++last) {
            joined += segments_[last].text;
            // Adding words only makes the run longer, so nothing after this can fit.
            if (SplitText(joined).size() > QuickRegister::wordLimit) break;
            const std::optional<std::string> read = reading(joined);
            // An unreadable run does not end the search: the next word may complete something the
            // reader knows.
            if (!read) continue;
            const std::vector<std::string> spellings = index.spellingsFor(*read, joined);
            // Each longer match overwrites the shorter one. If words 4 and 4 to 5 both match, 4 to
            // 5 is kept.
            if (!spellings.empty()) found = {Span{s, last}, spellings.front()};
        }
        if (!found) {
            ++s;
            continue;
        }
        suspects_.push_back(*found);
        // Going on behind the run keeps suspects from overlapping: after a match on 4 to 5 the
        // walk resumes at 6.
        s = found->first.last + 1;
    }
}

void QuickRegisterController::load(size_t index, bool preferFieldFix) {
    // Set first, because language(), the dictionary index and pick() all work from it.
    itemIndex_ = index;
    const QuickRegister::Item& item = setup_.items[index];
    segments_ = QuickRegister::segments(item.text);
    findSuspects();
    span_.reset();
    cursor_.reset();
    // The cursor starts at the first word, so Return or an arrow key has something to pick even
    // when no span is chosen below; it stays unset in a text without words.
    for (size_t i = 0; i < segments_.size() && !cursor_; ++i)
        if (segments_[i].isWord) cursor_ = i;
    note_.reset();
    views_.sourceLabel->setText(qrQString(sourceText(item.date, setup_.now)));
    views_.olderButton->setEnabled(index + 1 < setup_.items.size());
    views_.newerButton->setEnabled(index > 0);

    const auto isWord = [&](size_t i) { return i < segments_.size() && segments_[i].isWord; };
    // The first source that fits decides the pick: the fix seen in the field, for item 0 and only
    // on showing, then the span the host picked, then the first suspect.
    if (preferFieldFix && index == 0 && setup_.fieldFix)
        if (auto found = QuickRegister::span(setup_.fieldFix->misheard, segments_)) return pick(*found, setup_.fieldFix->correct);
    // The host's indexes may not fit these segments, so both ends must be words and in order
    // before they are used.
    if (setup_.picked && setup_.picked->item == index && isWord(setup_.picked->span.first) &&
        isWord(setup_.picked->span.last) && setup_.picked->span.first <= setup_.picked->span.last)
        return pick(setup_.picked->span, std::nullopt);
    if (!suspects_.empty()) return pick(suspects_.front().first, std::nullopt);
    // Nothing was picked, so there is no pick() to refresh the panel.
    views_.field->clear();
    refresh();
}

void QuickRegisterController::applyResume() {
    if (!setup_.resume) return;
    const QuickRegister::Resume& resume = *setup_.resume;
    const auto isWord = [&](size_t i) { return i < segments_.size() && segments_[i].isWord; };
    if (resume.span && isWord(resume.span->first) && isWord(resume.span->last)) {
        pick(*resume.span, resume.spelling);
        // Follows pick(), which clears the opt-in. The second refresh makes the box and the after
        // line show the restored choice.
        ruleOptIn_ = resume.ruleOptIn;
        refresh();
        views_.field->selectAll();
        return;
    }
    // The parked span does not fit the segments, so the pick made by load() stands.
    refresh();
}

// ---- Picking words ----

void QuickRegisterController::pick(Span span, std::optional<std::string> spelling) {
    span_ = span;
    // The cursor sits on the last word of the span, where a plain arrow key goes on from.
    cursor_ = span.last;
    // The opt-in was given for one pair and must not carry over to the next.
    ruleOptIn_ = false;
    const std::string misheard = QuickRegister::text(span, segments_);
    // A copied spelling kept in the parked entry goes before the one offered at setup.
    const std::optional<std::string> copied =
        setup_.resume && setup_.resume->copied ? setup_.resume->copied : setup_.offered;
    std::optional<std::string> fixedInField;
    // The field fix belongs to item 0 and to its exact misheard text; a wider or narrower span
    // does not get it as a candidate.
    if (itemIndex_ == 0 && setup_.fieldFix && setup_.fieldFix->misheard == misheard) fixedInField = setup_.fieldFix->correct;
    candidates_ = QuickRegister::withCopied(
        QuickRegister::candidates(misheard, fixedInField, dictionaryIndex(), recentCopies_, readingFunction()), copied,
        misheard);
    // A spelling passed in wins, even an empty one; otherwise the candidates propose one, and with
    // none the field is left empty.
    const std::string text = spelling ? *spelling : QuickRegister::initialSpelling(candidates_).value_or("");
    views_.field->setText(qrQString(text));
    // Called by hand, as setText does not send textEdited. It finds the matching candidate, drops
    // the old note and refreshes.
    fieldTextChanged();
    views_.field->selectAll();
}

void QuickRegisterController::move(int step, bool extending) {
    if (isDone_) return;
    if (extending && span_) return pick(QuickRegister::extend(*span_, step, segments_), std::nullopt);
    // With nothing picked yet, the first arrow key picks the word under the cursor instead of
    // passing over it.
    if (!span_ && cursor_ && *cursor_ < segments_.size() && segments_[*cursor_].isWord)
        return pick({*cursor_, *cursor_}, std::nullopt);
    // Without a cursor the walk starts just outside the text: -1 going right, the segment count
    // going left, so its first step can reach the first or last segment.
    const int64_t start = cursor_ ? int64_t(*cursor_) : step > 0 ? -1 : int64_t(segments_.size());
    if (auto next = QuickRegister::neighbour(start, step, segments_)) pick({*next, *next}, std::nullopt);
}

void QuickRegisterController::clicked(size_t word, bool extending) {
    if (isDone_ || word >= segments_.size()) return;
    // A plain click picks this one word. With shift the existing span grows towards it instead.
    Span picked{word, word};
    if (extending && span_) {
        picked = *span_;
        const int step = word < picked.first ? -1 : +1;
        // A click inside the span leaves it as it is. With words 4 to 6 picked, a click on 1
        // widens the left end until it reaches 1.
        while (word < picked.first || word > picked.last) {
            auto next = QuickRegister::neighbour(int64_t(step < 0 ? picked.first : picked.last), step, segments_);
            if (!next) break;
            const Span wider = step < 0 ? Span{*next, picked.last} : Span{picked.first, *next};
            // Stops at the widest span that still fits one word, so a distant click may end short
            // of the word clicked.
            if (!fitsOneWord(QuickRegister::text(wider, segments_))) break;
            picked = wider;
        }
    }
    pick(picked, std::nullopt);
    focusField();
}

// ---- Candidates and the field ----

void QuickRegisterController::nextCandidate(int step) {
    const int count = int(candidates_.size());
    // Also keeps the remainder below from dividing by zero.
    if (count == 0) return;
    // C++ remainders keep the sign, hence the added count: with three candidates, -1 from index 0
    // gives -1, then 2, the last one. From -1, where no candidate matches the field, +1 gives 0.
    candidateIndex_ = ((candidateIndex_ + step) % count + count) % count;
    views_.field->setText(qrQString(candidates_[size_t(candidateIndex_)].text));
    refresh();
    views_.field->selectAll();
}

void QuickRegisterController::choose(size_t candidate) {
    // The index was stored in a pill when it was drawn, so it is checked against the current list.
    if (candidate >= candidates_.size()) return;
    candidateIndex_ = int(candidate);
    views_.field->setText(qrQString(candidates_[candidate].text));
    refresh();
    focusField();
}

void QuickRegisterController::fieldTextChanged() {
    const std::string text = fieldText();
    auto found = std::ranges::find_if(candidates_, [&](const auto& c) { return c.text == text; });
    // -1 marks a spelling that is no candidate; the comparison is exact.
    candidateIndex_ = found == candidates_.end() ? -1 : int(found - candidates_.begin());
    // A note speaks of the last attempt and would otherwise hide the after line for the new text.
    note_.reset();
    refresh();
}

void QuickRegisterController::optInChanged(bool on) {
    ruleOptIn_ = on;
    refresh();
}

void QuickRegisterController::step(int delta) {
    if (isDone_) return;
    // Signed arithmetic lets a step below item 0 become -1 and be turned away instead of wrapping
    // round.
    const int64_t target = int64_t(itemIndex_) + delta;
    if (target < 0 || target >= int64_t(setup_.items.size())) return;
    // The field fix is not preferred here, so coming back to item 0 goes straight to the host's
    // pick or the suspects.
    load(size_t(target), false);
    fitHeight();
    focusField();
}

void QuickRegisterController::setRecentCopies(QuickRegister::CopyIndex copies) {
    recentCopies_ = std::move(copies);
    if (window_ && !isDone_) refresh();
}

// True means the key was used up here; false leaves it to the field.
bool QuickRegisterController::fieldKey(int key, bool shift) {
    // While an input method is composing, Return, Tab and the arrows work on its conversion and
    // must not reach the panel.
    if (composing_) return false;
    const QString text = views_.field->text();
    // Text that is not wholly selected is being edited, so Left and Right move the caret. With an
    // empty or fully selected field they move between words.
    const bool editingText = !text.isEmpty() && views_.field->selectedText() != text;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The first Return picks the word under the cursor, and the next one registers it.
        if (!span_ && cursor_ && *cursor_ < segments_.size()) pick({*cursor_, *cursor_}, std::nullopt);
        else registerPicked();
        return true;
    case Qt::Key_Escape: closeGivingFocusBack(); return true;
    case Qt::Key_Tab: nextCandidate(+1); return true;
    case Qt::Key_Backtab: nextCandidate(-1); return true;
    case Qt::Key_Up: step(+1); return true;
    case Qt::Key_Down: step(-1); return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (editingText) return false;
        move(key == Qt::Key_Left ? -1 : +1, shift);
        return true;
    default: return false;
    }
}

// ---- Registering, the done row, undo ----

std::variant<QuickRegister::Registration, QuickRegister::Refusal> QuickRegisterController::currentRegistration() {
    if (!span_) return QuickRegister::Refusal::incomplete;
    const QuickRegister::Item& item = setup_.items[itemIndex_];
    const std::string misheard = QuickRegister::text(*span_, segments_);
    const auto caution = QuickRegister::caution(misheard, setup_.produced, setup_.now, item.replaced);
    // Loaded anew for each decision instead of taken from indexes_, so the after line follows what
    // the hooks return now. It runs on each refresh, and so for each edit of the field.
    const DictionaryDocument document = QuickRegister::loadDocument(hooks_, language());
    return QuickRegister::registration(misheard, fieldText(), document.entries, caution, ruleOptIn_);
}

void QuickRegisterController::registerPicked() {
    if (isDone_ || !span_) return;
    const QuickRegister::Item& item = setup_.items[itemIndex_];
    const std::string misheard = QuickRegister::text(*span_, segments_);
    // The request carries the language and item index, so the steps after saving use what was
    // registered and not a later state.
    const QuickRegister::Request request{misheard,
                                         fieldText(),
                                         QuickRegister::caution(misheard, setup_.produced, setup_.now, item.replaced),
                                         ruleOptIn_,
                                         language(),
                                         itemIndex_,
                                         item.replaced.has_value()};
    auto outcome = QuickRegister::registerPair(request, hooks_);
    if (const auto* failed = std::get_if<QuickRegister::NotRegistered>(&outcome)) {
        // A beep leaves the panel as it is; other failures put a note in the after line and keep
        // the entry for another try.
        if (*failed == QuickRegister::NotRegistered::beep) {
            QApplication::beep();
            return;
        }
        note_ = L10n::localized("dictation.quickRegister.saveFailed");
        refresh();
        return;
    }
    const auto& registered = std::get<QuickRegister::Registered>(outcome);
    // The cached index was built without the new pair and has to be built again on next use.
    indexes_.erase(request.language);
    undoable_ = registered.undoable;
    showDone(registered);
}

void QuickRegisterController::showDone(const QuickRegister::Registered& registered) {
    // Set before anything else, so arrow keys, clicks and Return no longer change the entry behind
    // the done row.
    isDone_ = true;
    views_.doneLabel->setText(qrQString(registered.doneText));
    finishMessage_ = registered.finishMessage;
    views_.body->hide();
    views_.doneRow->show();
    // Measured after body and done row have changed places.
    fitHeight();
    if (window_ && window_->focusWidget()) window_->focusWidget()->clearFocus();
    if (closeTimer_) closeTimer_->stop();
    // An infinite or NaN time means no automatic close, and without a window there is nothing to
    // close.
    if (!std::isfinite(hooks_.doneSeconds) || !window_) return;
    // The window is its parent, so the timer goes when the window does.
    closeTimer_ = new QTimer(window_);
    closeTimer_->setSingleShot(true);
    QObject::connect(closeTimer_, &QTimer::timeout, window_,
                     weakly([](QuickRegisterController& self) { self.closeGivingFocusBack(); }));
    // A negative time counts as zero; 1.5 seconds become 1500 milliseconds.
    closeTimer_->start(int(std::lround(std::max(0.0, hooks_.doneSeconds) * 1000)));
}

void QuickRegisterController::undoPressed() {
    // Stopped first, or the panel could close in the middle of an undo.
    if (closeTimer_) closeTimer_->stop();
    if (!undoable_) return;
    // Taken out as it is used, so a second press finds nothing to undo.
    const QuickRegister::Undoable undoable = *std::exchange(undoable_, std::nullopt);
    const std::string key = QuickRegister::undo(undoable, hooks_);
    // undo() answers with a text key, which tells the outcome too: only after a successful undo
    // have the entries changed.
    if (key == "dictation.quickRegister.undone") indexes_.erase(undoable.language);
    note_ = L10n::localized(key);
    finishMessage_.reset();
    // The span and the field text were never cleared, so the entry comes back ready for another
    // try.
    isDone_ = false;
    views_.doneRow->hide();
    views_.body->show();
    refresh();
    focusField();
}

// ---- Refresh ----

void QuickRegisterController::refresh() {
    refreshStrip();
    QuickRegisterViews& v = views_;
    const std::string picked = span_ ? QuickRegister::text(*span_, segments_) : std::string();
    // Only a span equal to the whole suspect counts; a part of it gets the general hint.
    auto suspect = std::ranges::find_if(suspects_, [&](const auto& s) { return span_ && s.first == *span_; });
    if (itemIndex_ == 0 && setup_.fieldFix && span_ && setup_.fieldFix->misheard == picked)
        v.hintLabel->setText(qrQString(L10n::localized("dictation.quickRegister.hint.fieldFix")));
    else if (suspect != suspects_.end())
        v.hintLabel->setText(qrQString(L10n::localized("dictation.quickRegister.hint.suspect", {suspect->second})));
    else
        v.hintLabel->setText(qrQString(L10n::localized("dictation.quickRegister.hint.pick")));
    v.misheardLabel->setText(span_ ? qrQString(picked) : qrQString(L10n::localized("dictation.quickRegister.pickWord")));
    v.misheardLabel->setColor(span_ ? Palette::ink() : Palette::muted());
    refreshCandidates();
    refreshDecision();
    // Comes last, since the strip, the candidates, the opt-in box and the warning can all change
    // the height.
    fitHeight();
}

void QuickRegisterController::refreshStrip() {
    std::set<size_t> suspected;
    for (const auto& [span, spelling] : suspects_)
        for (size_t i = span.first; i <= span.last; ++i) suspected.insert(i);
    QuickRegisterWordsView& words = *views_.words;
    // First laid out at full width, as its height decides whether a scroll bar is needed at all.
    words.update(segments_, span_, cursor_, suspected, stripWidth);
    if (words.height() > stripMaxHeight) {
        // The strip scrolls: its lines end beside the scroll bar, which would hide their last words.
        const QScrollBar& bar = *views_.wordsScroll->verticalScrollBar();
        // A transient scroll bar is drawn over the content and takes no width; others need room
        // beside the lines.
        const bool overlaid = bar.style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, &bar);
        words.update(segments_, span_, cursor_, suspected, stripWidth - (overlaid ? 0 : bar.sizeHint().width()));
    }
    views_.wordsScroll->setFixedHeight(std::min(words.height(), stripMaxHeight));
    if (cursor_ && *cursor_ < words.rects.size()) {
        const QRectF r = words.rects[*cursor_];
        // The point is the middle of the word, so the vertical margin of half its height plus 4
        // brings the whole word into view.
        views_.wordsScroll->ensureVisible(int(r.center().x()), int(r.center().y()), 0, int(r.height() / 2 + 4));
    }
}

void QuickRegisterController::refreshCandidates() {
    // Without a span the row is emptied, even if candidates_ still holds the last pick's list.
    if (!span_) return views_.candidateFlow->setViews({});
    auto* label = new QuickRegisterLabel(Palette::muted(), Palette::font(12));
    label->setText(qrQString(L10n::localized(candidates_.empty() ? "dictation.quickRegister.candidates.none"
                                                             : "dictation.quickRegister.candidates")));
    std::vector<QWidget*> row{label};
    const std::string field = fieldText();
    for (size_t i = 0; i < candidates_.size(); ++i) {
        const QuickRegister::Candidate& candidate = candidates_[i];
        auto* pill = new QuickRegisterPill;
        pill->title = {{qrQString(candidate.text), Palette::font(13), Palette::ink()}};
        if (const char* tag = tagKey(candidate.source))
            pill->title.push_back({"  " + qrQString(L10n::localized(tag)), Palette::font(10.5), Palette::muted()});
        pill->padding = {10, 2};
        // The text test lights the pill even where the index points to no candidate or another
        // one.
        pill->isOn = int(i) == candidateIndex_ || candidate.text == field;
        pill->setAccessibleName(qrQString(candidate.text));
        pill->onPress = weakly([i](QuickRegisterController& self) { self.choose(i); });
        row.push_back(pill);
    }
    views_.candidateFlow->setViews(std::move(row));
}

void QuickRegisterController::refreshDecision() {
    QuickRegisterViews& v = views_;
    const auto decided = currentRegistration();
    std::string after, warning;
    const auto* registration = std::get_if<QuickRegister::Registration>(&decided);
    if (const auto* refusal = std::get_if<QuickRegister::Refusal>(&decided)) {
        // Other refusals, such as an incomplete entry, leave the line empty.
        if (*refusal == QuickRegister::Refusal::same) after = L10n::localized("dictation.quickRegister.after.same");
        if (*refusal == QuickRegister::Refusal::notAWord) after = L10n::localized("dictation.quickRegister.after.notAWord");
    } else {
        after = afterText(*registration);
        warning = warningText(*registration);
    }
    // A pair that is already registered cannot be saved again by the button.
    v.registerButton->setEnabled(registration && !registration->unchanged);
    v.registerButton->update();
    const bool offersOptIn = registration && registration->optInCaution;
    if (offersOptIn) {
        // Keeps the box quiet while it is brought in line with ruleOptIn_, so no listener takes
        // this for a user's choice.
        const QSignalBlocker quiet(v.optIn);
        v.optIn->setText(qrQString(L10n::localized("dictation.voiceEdit.register.replace",
                                               {registration->pair.misheard, registration->pair.correct})));
        v.optIn->setChecked(ruleOptIn_);
    }
    v.optIn->setVisible(offersOptIn);
    // A note, such as a failed save, takes the place of the after line until an edit, a pick or
    // another item clears it.
    v.afterLabel->setText(qrQString(note_.value_or(after)));
    v.warnLabel->setText(qrQString(warning));
    v.warnLabel->setVisible(!warning.empty());
}

}  // namespace varnoli
