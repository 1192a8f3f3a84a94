/*
 * Builds the dialog that lists the findings of a dictionary review under group headers, and turns
 * what the user checks into a list of choices. The constructor makes one row per finding and keeps
 * its check box and radio buttons at the finding's own index, which choices(), toggle() and
 * choose() rely on. Cancel, Apply and Escape all end in finish(), which reports to onFinish at
 * most once, so onFinish has to be set before the user can close the dialog. The static functions
 * choose localized texts by the finding's kind and need no open sheet.
 */
#include "tebrin/Dictation/Settings/ui/DictionaryReviewSheet.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace varnoli {
using namespace DictionaryReview;
namespace {

std::string reviewText(std::string_view key, const std::vector<FormatArg>& args = {}) {
    return L10n::localized("dictation.settings.dictionary.review." + std::string(key), args);
}

// A count in a sentence of the review: the text of "<key>.one" for exactly one.
std::string reviewCount(std::string_view key, size_t count) {
    const std::string many = "dictation.settings.dictionary.review." + std::string(key);
    return L10n::localizedCount(many, many + ".one", int64_t(count), {std::to_string(count)});
}

std::string reviewDecimal(size_t number) { return std::to_string(number); }

// A finding without entries gets a blank entry, because front() on an empty vector is undefined.
// Callers can then build their texts without a check of their own.
DictionaryEntry reviewFirstEntry(const Finding& finding) { return finding.entries.empty() ? DictionaryEntry{"", "", true} : finding.entries.front(); }

std::string reviewCulpritPair(const Finding& finding) { return finding.culprit ? DictionaryReviewSheet::pair(*finding.culprit) : ""; }

// Clicks on a finding's text flip its check box.
class ReviewRowClicks final : public QObject {
public:
    // The label that is watched is also the parent, so the filter goes when the label goes.
    ReviewRowClicks(QObject* parent, std::function<void()> click) : QObject(parent), click_(std::move(click)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) click_();
        // False lets the label handle the event as usual; the filter only listens.
        return false;
    }

private:
    std::function<void()> click_;
};

QLabel* reviewLabel(const std::string& text, bool caption) {
    QLabel* label = caption ? SettingsUI::caption(QString::fromStdString(text)) : new QLabel(QString::fromStdString(text));
    label->setWordWrap(true);
    // With the width fixed, the wrapped text has a definite height before the dialog is shown,
    // which the constructor needs when it measures the sections.
    label->setFixedWidth(434);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

}  // namespace

DictionaryReviewSheet::DictionaryReviewSheet(std::vector<Finding> findingsIn, const std::string& language)
    : findings(std::move(findingsIn)) {
    // Made without a parent; begin() puts it over the settings window, which owns it from then on.
    window = new QDialog();
    window->setObjectName("dictionaryReviewSheet");
    window->setFixedWidth(540);
    window->setWindowTitle(QString::fromStdString(reviewText("title", {Config::languageName(language)})));
    applyButton = new QPushButton();
    applyButton->setObjectName("dictionaryReviewApply");

    auto* title = new QLabel(QString::fromStdString(reviewText("title", {Config::languageName(language)})));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    QLabel* subtitle = SettingsUI::caption(QString::fromStdString(reviewText("subtitle")));
    subtitle->setWordWrap(true);

    auto* sections = new QWidget();
    auto* sectionsLayout = new QVBoxLayout(sections);
    sectionsLayout->setContentsMargins(0, 0, 0, 0);
    sectionsLayout->setSpacing(14);
    const std::pair<Group, const char*> groups[] = {{Group::fix, "fix"}, {Group::choose, "choose"}, {Group::caution, "caution"}};
    std::vector<std::vector<QWidget*>> rowsByGroup(3);
    // Rows are made in the order of the findings, not of the groups, so that boxes[i] and
    // radios[i] belong to findings[i]. The value of the group is the index here, so it has to be
    // 0, 1 or 2. Findings of the groups fix, caution, fix give the rows {0, 2} under fix and {1}
    // under caution, and choose gets no section.
    for (int i = 0; i < int(findings.size()); ++i) rowsByGroup[size_t(group(findings[size_t(i)].kind))].push_back(makeRow(i));
    for (const auto& [which, name] : groups) {
        std::vector<QWidget*>& rows = rowsByGroup[size_t(which)];
        if (rows.empty()) continue;
        auto* header = new QLabel(QString::fromStdString(
            reviewText("groupCount", {reviewText(std::string("group.") + name), reviewDecimal(rows.size())})));
        QFont headerFont = header->font();
        headerFont.setBold(true);
        header->setFont(headerFont);
        header->setForegroundRole(QPalette::PlaceholderText);
        header->setObjectName(QString("dictionaryReviewGroup.") + name);
        auto* section = new QWidget();
        auto* sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        sectionLayout->setSpacing(6);
        sectionLayout->addWidget(header);
        sectionLayout->addWidget(new SettingsCard(rows));
        sectionsLayout->addWidget(section);
    }
    auto* document = new VarnoliFlippedView();
    auto* documentLayout = new QVBoxLayout(document);
    documentLayout->setContentsMargins(0, 0, 0, 0);
    documentLayout->addWidget(sections);
    auto* scroll = new QScrollArea();
    scroll->setObjectName("dictionaryReviewScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(document);

    auto* cancel = new QPushButton(QString::fromStdString(L10n::localized("common.cancel")));
    cancel->setObjectName("dictionaryReviewCancel");
    // An auto-default button becomes the default while it has the focus. Turned off here, so Enter
    // does not move from Apply to Cancel that way.
    cancel->setAutoDefault(false);
    applyButton->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] { handleCancel(); });
    connect(applyButton, &QPushButton::clicked, this, [this] { handleApply(); });
    // Escape closes a dialog through reject(): the same as Cancel.
    connect(window.data(), &QDialog::rejected, this, [this] { finish(std::nullopt, 0); });
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(applyButton);

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addWidget(title);
    column->addWidget(subtitle);
    column->addSpacing(4);
    column->addWidget(scroll);
    column->addSpacing(6);
    column->addLayout(buttons);

    sections->adjustSize();
    // The list is as tall as its content up to 390 pixels: a height of 250 stays 250, while 900
    // becomes 390 and scrolls.
    scroll->setFixedHeight(std::min(sections->sizeHint().height(), 390));
    // Set before the dialog is sized, so the size takes the button's real text into account.
    updateApplyTitle();
    window->adjustSize();
}

DictionaryReviewSheet::~DictionaryReviewSheet() {
    // The parent window may already have deleted the dialog, and the QPointer is null then.
    // deleteLater() is needed because onFinish may drop this sheet while a click on one of the
    // dialog's buttons is still being handled.
    if (window) window->deleteLater();
}

QWidget* DictionaryReviewSheet::makeRow(int index) {
    const Finding& finding = findings[size_t(index)];
    const auto [what, why] = text(finding);
    auto* box = new QCheckBox();
    // The order of the Kind enum decides this: kinds declared before singleCharacter start
    // checked, that one and the later ones start unchecked.
    box->setChecked(int(finding.kind) < int(Kind::singleCharacter));
    box->setAccessibleName(QString::fromStdString(what));
    box->setObjectName("dictionaryReviewCheck");
    // Connected after the first setChecked(), so building the rows does not update the button each
    // time; the constructor does it once at the end.
    connect(box, &QCheckBox::toggled, this, [this] { updateApplyTitle(); });
    boxes.push_back(box);

    QLabel* whatLabel = reviewLabel(what, false);
    whatLabel->setObjectName("dictionaryReviewWhat");
    whatLabel->installEventFilter(new ReviewRowClicks(whatLabel, [this, index] { toggle(index); }));
    QLabel* effectLabel = reviewLabel(effect(finding), true);
    effectLabel->setObjectName("dictionaryReviewEffect");
    QFont medium = effectLabel->font();
    medium.setWeight(QFont::Medium);
    effectLabel->setFont(medium);
    effectLabel->setForegroundRole(QPalette::Highlight);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    texts->addWidget(whatLabel);
    texts->addWidget(reviewLabel(why, true));
    texts->addWidget(effectLabel);
    std::vector<QRadioButton*> choicesOfRow;
    // A single option leaves nothing to choose, so the row gets no radio buttons and choices()
    // reports option 0.
    if (finding.options.size() >= 2) {
        // The check box owns the group, which therefore lives as long as the row.
        auto* group = new QButtonGroup(box);
        for (size_t option = 0; option < finding.options.size(); ++option) {
            auto* radio = new QRadioButton(QString::fromStdString(radioTitle(finding, option)));
            radio->setObjectName("dictionaryReviewOption");
            radio->setMaximumWidth(434);
            radio->setChecked(option == 0);
            group->addButton(radio);
            // clicked() also comes when the radio button was already selected, so a click on the
            // preselected option checks the finding too.
            connect(radio, &QRadioButton::clicked, this, [this, index] { choose(index); });
            texts->addWidget(radio);
            choicesOfRow.push_back(radio);
        }
    }
    // Added even when empty, or the later rows would no longer match their findings.
    radios.push_back(choicesOfRow);

    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 9, 12, 9);
    layout->setSpacing(6);
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    return row;
}

void DictionaryReviewSheet::begin(QWidget& parent) {
    // setParent() hides the widget, and modality has no effect on a window already visible, so
    // show() has to come after both.
    window->setParent(&parent, Qt::Dialog);
    window->setWindowModality(Qt::WindowModal);
    window->show();
    window->raise();
    window->activateWindow();
}

DictionaryReviewSheet::Choices DictionaryReviewSheet::choices() const {
    Choices chosen;
    for (size_t i = 0; i < boxes.size() && i < findings.size(); ++i) {
        if (!boxes[i]->isChecked()) continue;
        // Stays 0 for a finding without radio buttons, which stands for its first option.
        int option = 0;
        for (size_t k = 0; k < radios[i].size(); ++k)
            if (radios[i][k]->isChecked()) {
                option = int(k);
                break;
            }
        chosen.push_back({findings[i], option});
    }
    return chosen;
}

int DictionaryReviewSheet::checkedCount() const {
    return int(std::count_if(boxes.begin(), boxes.end(), [](QCheckBox* box) { return box->isChecked(); }));
}

void DictionaryReviewSheet::updateApplyTitle() {
    const int count = checkedCount();
    applyButton->setText(QString::fromStdString(reviewCount("apply", size_t(count))));
    // With nothing checked there is nothing to apply, so the button is disabled at 0.
    applyButton->setEnabled(count > 0);
}

void DictionaryReviewSheet::toggle(int index) {
    // An index outside the rows is ignored.
    if (index < 0 || index >= int(boxes.size())) return;
    boxes[size_t(index)]->setChecked(!boxes[size_t(index)]->isChecked());
    updateApplyTitle();
}

void DictionaryReviewSheet::choose(int index) {
    if (index < 0 || index >= int(boxes.size())) return;
    // Checks the box rather than flipping it: changing the option of a finding that is already
    // checked must not uncheck it.
    boxes[size_t(index)]->setChecked(true);
    updateApplyTitle();
}

void DictionaryReviewSheet::handleCancel() { finish(std::nullopt, 0); }

void DictionaryReviewSheet::handleApply() {
    // The method is public and can be called without the button, so the button's disabled state is
    // not enough.
    if (checkedCount() == 0) return;
    finish(choices(), 1);
}

void DictionaryReviewSheet::finish(std::optional<Choices> chosen, int code) {
    // done(0) emits rejected(), which is connected to this method. On Cancel the second call
    // arrives while the first is still inside done(), and this flag turns it away.
    if (finished_) return;
    finished_ = true;
    // The opener may drop this sheet in its callback: nothing of it is touched afterwards.
    auto callback = std::move(onFinish);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
    onFinish = nullptr;
    if (window) window->done(code);
    if (callback) callback(std::move(chosen));
}

std::string DictionaryReviewSheet::pair(const DictionaryEntry& entry) {
    return entry.misheard.empty() ? entry.correct : entry.correct + " \u2190 " + entry.misheard;
}

int DictionaryReviewSheet::removals(const Option* option) {
    // No option counts as no removals, which effect() and donePhrase() use for findings without a
    // matching option.
    if (!option) return 0;
    return int(std::count_if(option->edits.begin(), option->edits.end(),
                             [](const Edit& edit) { return edit.kind == Edit::Case::remove; }));
}

// Keeps the first of canonically equal spellings in the order of the entries: "Kato", "Kato",
// "Katoh" gives "Kato", "Katoh". The search is linear for each entry, which suits short lists.
std::vector<std::string> DictionaryReviewSheet::spellings(const Finding& finding) {
    std::vector<std::string> list;
    for (const DictionaryEntry& entry : finding.entries)
        if (std::none_of(list.begin(), list.end(), [&](const std::string& s) { return canonicallyEqual(s, entry.correct); }))
            list.push_back(entry.correct);
    return list;
}

// `option` has to be a valid index into the finding's options; it is not checked here.
std::string DictionaryReviewSheet::radioTitle(const Finding& finding, size_t option) {
    const std::string& spelling = finding.options[option].spelling;
    switch (finding.kind) {
    case Kind::nearSpelling: return reviewText("option.align", {spelling});
    case Kind::chain:
        // In a chain the first option keeps the spelling and names the culprit, and any later one
        // aligns. donePhrase() splits on the same index, so the order of the options carries
        // meaning.
        return option == 0 ? reviewText("option.keep", {spelling, reviewCulpritPair(finding)})
                           : reviewText("option.chainAlign", {spelling});
    default: return reviewText("option.use", {spelling});
    }
}

std::pair<std::string, std::string> DictionaryReviewSheet::text(const Finding& finding) {
    const DictionaryEntry first = reviewFirstEntry(finding);
    const std::string rows = reviewDecimal(finding.rows.size());
    auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        // The separator goes in only once there is text before it, so a single part stands alone.
        for (const std::string& part : parts) text += (text.empty() ? "" : "  /  ") + part;
        return text;
    };
    switch (finding.kind) {
    case Kind::exactDuplicate: return {reviewText("duplicate.what", {pair(first), rows}), reviewText("duplicate.why")};
    case Kind::enabledAndDisabled: return {reviewText("onOff.what", {pair(first), rows}), reviewText("onOff.why")};
    case Kind::redundantHint: return {reviewText("hint.what", {first.correct}), reviewText("hint.why", {first.correct})};
    case Kind::kanaDuplicate: {
        std::vector<std::string> pairs;
        for (const DictionaryEntry& entry : finding.entries) pairs.push_back(pair(entry));
        return {joined(pairs), reviewText("kana.why")};
    }
    case Kind::doesNothing: return {pair(first), reviewText("same.why")};
    case Kind::clash:
        return {reviewText("clash.what", {finding.word, reviewDecimal(finding.options.size())}), reviewText("clash.why")};
    case Kind::chain:
        return {reviewText("rewritten.what", {finding.word, finding.becomes}), reviewText("chain.why", {reviewCulpritPair(finding)})};
    case Kind::bitten:
        return {reviewText("rewritten.what", {finding.word, finding.becomes}), reviewText("bitten.why", {reviewCulpritPair(finding)})};
    case Kind::singleCharacter: return {reviewText("single.what", {pair(first)}), reviewText("single.why", {first.misheard})};
    case Kind::nearSpelling: return {joined(spellings(finding)), reviewText("near.why")};
    }
    // Reached only by a value outside the listed kinds. Without a default label, compilers can
    // warn when a new kind has no case.
    return {};
}

// Describes the first option, whichever radio button is selected, since the line is written once
// when the row is made.
std::string DictionaryReviewSheet::effect(const Finding& finding) {
    const Option* first = finding.options.empty() ? nullptr : &finding.options.front();
    // The check keeps the unsigned subtraction from wrapping round when there are no rows. Three
    // rows give 2 others.
    const size_t others = finding.rows.empty() ? 0 : finding.rows.size() - 1;
    switch (finding.kind) {
    case Kind::exactDuplicate:
    case Kind::enabledAndDisabled:
    case Kind::redundantHint:
    case Kind::kanaDuplicate: return reviewCount("effect.remove", removals(first));
    case Kind::doesNothing:
        // An option that removes nothing turns the entry into a hint; otherwise the text speaks of
        // one removal.
        return removals(first) == 0 ? reviewText("effect.toHint") : reviewCount("effect.remove", 1);
    // At least 1, so a clash within a single row does not announce a count of 0.
    case Kind::clash: return reviewCount("effect.keepChosen", std::max<size_t>(others, 1));
    case Kind::chain: return reviewText("effect.chain");
    case Kind::bitten: {
        // A guard is an entry whose two sides are the same word: for "Mail" it reads "Mail ←
        // Mail".
        const std::string guard = pair({finding.word, finding.word, true});
        // An edit that sets the misheard side means an existing hint is turned into the guard, so
        // the text does not speak of adding one.
        const bool hintBecomesGuard = first && std::any_of(first->edits.begin(), first->edits.end(), [](const Edit& edit) {
                                          return edit.kind == Edit::Case::setMisheard;
                                      });
        return hintBecomesGuard ? reviewText("effect.hintToGuard", {finding.word, guard}) : reviewText("effect.addGuard", {guard});
    }
    case Kind::singleCharacter: return reviewText("effect.disable");
    case Kind::nearSpelling: return reviewCount("effect.align", others);
    }
    return {};
}

std::string DictionaryReviewSheet::donePhrase(const Finding& finding, int option) {
    // An index outside the options, negative ones included, gives no option and an empty spelling
    // instead of a read past the end.
    const Option* chosen =
        option >= 0 && option < int(finding.options.size()) ? &finding.options[size_t(option)] : nullptr;
    const std::string spelling = chosen ? chosen->spelling : "";
    const DictionaryEntry first = reviewFirstEntry(finding);
    switch (finding.kind) {
    case Kind::exactDuplicate: return reviewText("done.duplicate", {pair(first)});
    case Kind::enabledAndDisabled: return reviewText("done.onOff", {pair(first)});
    case Kind::redundantHint: return reviewText("done.hint", {first.correct});
    case Kind::kanaDuplicate: return reviewText("done.kana", {first.correct});
    case Kind::doesNothing:
        return removals(chosen) == 0 ? reviewText("done.toHint", {first.correct}) : reviewText("done.removeSame", {pair(first)});
    case Kind::clash: return reviewText("done.clash", {finding.word, spelling});
    case Kind::chain:
        return option == 0 ? reviewText("done.chainKeep", {finding.word}) : reviewText("done.chainAlign", {finding.word, spelling});
    case Kind::bitten: return reviewText("done.guard", {finding.word});
    case Kind::singleCharacter: return reviewText("done.disable", {pair(first)});
    case Kind::nearSpelling: return reviewText("done.align", {spelling});
    }
    return {};
}

}  // namespace varnoli
