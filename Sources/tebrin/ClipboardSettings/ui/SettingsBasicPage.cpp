/*
 * Puts the voice and history settings on one scrolling page and passes their changes on. The
 * constructor makes the page's own controls, links the hooks of dictation and hotkeys to those of
 * the host, and then builds the view. loadValues fills all of it from a Config, ending with the
 * pictures that mirror the display pop-up. The history controls save nothing themselves but call
 * the host, while the sounds checkbox writes the Config directly.
 */
#include "tebrin/ClipboardSettings/ui/SettingsBasicPage.h"

#include "tebrin/ClipboardSettings/ui/SettingsBasicLayout.h"
#include "tebrin/ClipboardSettings/ui/ShortcutRecorderRow.h"
#include "tebrin/Dictation/Settings/ui/SettingsDictationPane.h"
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"
#include "tebrin/Settings/SettingsReset.h"
#include "tebrin/Settings/ui/SettingsCardRow.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLocale>

namespace varnoli {

// selectHistoryCount adds these in this order and uses a position here as the pop-up's index.
const std::vector<int64_t>& SettingsBasicPage::historyCountChoices() {
    static const std::vector<int64_t> choices = {100, 500, 1000, 5000, 10000};
    return choices;
}

SettingsBasicPage::SettingsBasicPage(Host host_, std::unique_ptr<SettingsDictationPane> dictation_)
    : host(std::move(host_)), dictation(std::move(dictation_)), hotkeys(std::make_unique<SettingsHotkeysTab>()) {
    recordHistory = new SettingsCheckbox(tx("settings.basic.history.record"));
    historyCount = new QComboBox();
    historyCount->setAccessibleName(tx("settings.basic.history.keep"));
    separateDictation = new SettingsCheckbox(tx("settings.storage.separateDictation"));
    sounds = new SettingsCheckbox(tx("settings.basic.general.sounds"));
    // Wraps a copy of the hook, and an unset one becomes a call that does nothing. A hook replaced
    // in host later therefore does not reach dictation or hotkeys, while the page's own handlers
    // read host at each call.
    auto forward = [](const std::function<void()>& hook) {
        return [hook] {
            if (hook) hook();
        };
    };
    dictation->onChange = forward(host.dictationChanged);
    dictation->onSaveFailed = forward(host.saveFailed);
    dictation->onLayoutChanged = forward(host.layoutChanged);
    hotkeys->onChange = forward(host.dictationChanged);
    hotkeys->onSaveFailed = forward(host.saveFailed);
    hotkeys->onLayoutChanged = forward(host.layoutChanged);
    hotkeys->onOpenKeyPane = forward(host.openShortcuts);
    hotkeys->onRecordingChanged = [recording = host.recordingChanged](bool on) {
        if (recording) recording(on);
    };
    // clicked and activated come from the user, not from setChecked or setCurrentIndex, so apply
    // can fill the controls without saving the values back.
    connect(recordHistory, &QCheckBox::clicked, this, [this] { handleRecordHistory(); });
    connect(historyCount, QOverload<int>::of(&QComboBox::activated), this, [this] { handleHistoryCount(); });
    connect(separateDictation, &QCheckBox::clicked, this, [this] { handleSeparateDictation(); });
    connect(sounds, &QCheckBox::clicked, this, [this] { handleSounds(); });
    // Last, because build places the controls created above.
    view_ = build();
}

// Deleting the unique_ptr members needs the complete SettingsDictationPane and SettingsHotkeysTab,
// whose headers are included here.
SettingsBasicPage::~SettingsBasicPage() = default;

QWidget* SettingsBasicPage::build() {
    using SettingsBasicLayout::Row;
    // SettingsBasicLayout::build looks for the ids "voice.display", "voice.finish" and
    // "history.separate". Renaming one here alone silently loses its pictures or caption.
    std::vector<SettingsBasicLayout::Section> sections = {
        {"voice",
         tx("settings.basic.section.voice"),
         {Row{"voice.key", tx("settings.basic.voice.key"), hotkeys->basicPageVoiceKeyControls()},
          Row{"voice.finish", tx("dictation.settings.dictation.finish"), {dictation->finishPopUp}},
          Row{"voice.display", tx("dictation.settings.dictation.listeningDisplay"), {dictation->displayPopUp}},
          Row{"voice.sounds", QString(), {sounds}}},
         {}},
        {"history",
         tx("settings.basic.section.history"),
         {Row{"history.record", QString(), {recordHistory}},
          Row{"history.separate", QString(), {separateDictation}},
          Row{"history.openKey", tx("settings.basic.history.openKey"), {host.openRecorder->container}},
          Row{"history.keep", tx("settings.basic.history.keep"), {historyCount}}},
         {}},
    };
    SettingsBasicLayout::Built built =
        SettingsBasicLayout::build(sections, dictation->displayPopUp, tx("settings.basic.footer"));
    // The key must equal the section's id above; an unknown one would yield a null group.
    historyGroup = built.groups["history"];
    // Kept for the page's life, since it owns the picture objects; without it the cards would stop
    // answering clicks.
    pictureSync = built.syncPictures;
    // The column narrows with a small window and stays at most 560 points wide, centred.
    auto* document = new VarnoliFlippedView();
    auto* layout = new QHBoxLayout(document);
    layout->setContentsMargins(10, 8, 10, 8);
    // The weights 1, 490 and 1 give the column nearly all the width until it reaches its maximum;
    // beyond that the two stretches share the rest equally.
    layout->addStretch(1);
    built.view->setMaximumWidth(560);
    layout->addWidget(built.view, 490);
    layout->addStretch(1);
    auto* page = new SettingsPane();
    page->setFrameShape(QFrame::NoFrame);
    page->setWidgetResizable(true);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->setWidget(document);
    return page;
}

// The pictures come last because they copy the display pop-up, which belongs to dictation and has
// to hold its new value first.
void SettingsBasicPage::loadValues(const Config& config) {
    dictation->loadValues(config);
    hotkeys->loadValues(config);
    apply(config);
    if (pictureSync) pictureSync();
}

void SettingsBasicPage::endEditing() {
    dictation->endEditing();
    hotkeys->endEditing();
}

void SettingsBasicPage::paneDidHide() {
    dictation->paneDidHide();
    hotkeys->endEditing();
}

void SettingsBasicPage::paneDidShow() {
    dictation->paneDidShow();
    // The key controls are loaded afresh each time the page appears; the page's own rows are not,
    // as apply is not run here.
    hotkeys->loadValues(settingsForPanes());
    if (pictureSync) pictureSync();
}

std::optional<SettingsResetPlan> SettingsBasicPage::resetPlan() {
    // The plan can outlive the page, so the closure holds it weakly. If the page is gone, the
    // Config is still reset and saved, but no host hook is called.
    QPointer<SettingsBasicPage> weak(this);
    SettingsResetPlan plan;
    plan.message = L10n::localized("settings.basic.reset.title");
    plan.informativeText = L10n::localized("settings.basic.reset.body");
    plan.confirmTitle = L10n::localized("dictation.settings.reset.button");
    plan.apply = [weak](bool) {
        using Key = Config::Key;
        // The Config is read when the reset is confirmed, not when the plan is made, so settings
        // changed in between are kept apart from the five keys listed.
        const Config reset = SettingsReset::resetting(
            {Key::voiceKeyHold, Key::voiceKeyHandsfree, Key::dictationFinish, Key::listeningDisplay, Key::sounds},
            Config::reload());
        // A refused save is told like any other of the page; the clipboard rows are reset either way.
        if (!reset.save() && weak && weak->host.saveFailed) weak->host.saveFailed();
        if (weak && weak->host.resetClipboardRows) weak->host.resetClipboardRows();
    };
    return plan;
}

// The checkbox says "record" and the Config says "paused", hence the negation. While recording is
// off, the shortcut, the count and the separate-dictation box are disabled but still show their
// stored values; sounds does not depend on it.
void SettingsBasicPage::apply(const Config& config) {
    recordHistory->setChecked(!config.historyPaused);
    selectHistoryCount(config.historyMaxCount);
    separateDictation->setChecked(config.separateDictationHistory);
    sounds->setChecked(config.sounds);
    const bool recording = !config.historyPaused;
    if (host.openRecorder) host.openRecorder->setEnabled(recording);
    historyCount->setEnabled(recording);
    separateDictation->setEnabled(recording);
}

// Rebuilds the list each time, so a custom entry from an earlier call disappears. 1000 selects
// index 2 of the five choices; 2500 is not among them and gets a separator at index 5 and its own
// entry at index 6, which is selected.
void SettingsBasicPage::selectHistoryCount(int64_t count) {
    historyCount->clear();
    // Written the way the interface language writes numbers ("2,500" in English).
    const QLocale locale(QString::fromStdString(L10n::currentLocale().identifier));
    auto written = [&locale](int64_t number) { return locale.toString(qlonglong(number)).toStdString(); };
    const auto& choices = historyCountChoices();
    // The number itself travels as the item's data, so handleHistoryCount never has to parse the
    // localized text.
    for (int64_t choice : choices)
        historyCount->addItem(txCount("settings.basic.history.count", choice, {written(choice)}), qlonglong(choice));
    const auto found = std::find(choices.begin(), choices.end(), count);
    if (found != choices.end()) {
        historyCount->setCurrentIndex(int(found - choices.begin()));
        return;
    }
    historyCount->insertSeparator(historyCount->count());
    historyCount->addItem(txCount("settings.basic.history.count.custom", count, {written(count)}), qlonglong(count));
    historyCount->setCurrentIndex(historyCount->count() - 1);
}

void SettingsBasicPage::handleRecordHistory() {
    if (host.setHistoryPaused) host.setHistoryPaused(!recordHistory->isChecked());
}

void SettingsBasicPage::handleHistoryCount() {
    if (historyCount->currentIndex() < 0) return;
    const int64_t count = historyCount->currentData().toLongLong();
    // A count of zero or less is not passed on; an item without data would also read as 0.
    if (count > 0 && host.setHistoryMaxCount) host.setHistoryMaxCount(count);
}

void SettingsBasicPage::handleSeparateDictation() {
    if (host.setSeparateDictationHistory) host.setSeparateDictationHistory(separateDictation->isChecked());
}

void SettingsBasicPage::handleSounds() {
    // Starts from the stored Config, not one loaded earlier, so that saving this switch does not
    // undo other changes.
    Config config = Config::reload();
    config.sounds = sounds->isChecked();
    if (config.save()) {
        if (host.dictationChanged) host.dictationChanged();
        return;
    }
    if (host.saveFailed) host.saveFailed();
    // After a refused save the box returns to the stored value instead of showing one that was not
    // kept.
    sounds->setChecked(Config::reload().sounds);
}

}  // namespace varnoli
