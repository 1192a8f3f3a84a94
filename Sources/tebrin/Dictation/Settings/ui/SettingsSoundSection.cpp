// The sound section: its card and controls, the voice picker with its debounced write and
// auditions, and play-all, which auditions every row in turn on a 0.25 s tick.
#include "tebrin/Dictation/Settings/ui/SettingsSoundSection.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Readback/ReadbackSpeaker.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/Readback.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsPaneController.h"
#include "tebrin/Settings/ui/SettingsPalette.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace varnoli {
namespace {

constexpr double playAllTick = 0.25;
// Seconds of silence between two rows. It is checked on ticks only, so the real gap is rounded up:
// with ticks 0.25 s apart, 0.6 s becomes about 0.75 s.
constexpr double playAllPause = 0.6;
// Seconds after which a row that was never heard speaking is given up, so that a silent voice
// cannot hold up play-all.
constexpr double playAllNoSpeechLimit = 5.0;
// Replaces the user's limit during an audition. The preview hint in build() spells out the same
// number as text, so the two have to be changed together.
constexpr int auditionCharacters = 120;

// A tooltip shows outside text as it stands, never as markup.
QString plainToolTip(const QString& text) { return "<p style='white-space:pre'>" + text.toHtmlEscaped() + "</p>"; }

// The standard case leaves the switch and shares the final return, which also covers a value
// outside the enumerators.
QString qualityTitle(Readback::VoiceQuality quality) {
    switch (quality) {
    case Readback::VoiceQuality::enhanced: return tx("dictation.readback.quality.enhanced");
    case Readback::VoiceQuality::premium: return tx("dictation.readback.quality.premium");
    case Readback::VoiceQuality::standard: break;
    }
    return tx("dictation.common.standard");
}

// The steady clock does not jump when the system time is set. Play-all uses only differences
// between readings, so its starting point does not matter.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Makes the controls, hooks them up and builds the card last. Both debouncers choose their wait
// function in the initializer list, before the body fills in a missing surroundings_.wait, which
// is why the fallback is repeated there. They read surroundings_, so it has to be initialized
// before them.
SettingsSoundSection::SettingsSoundSection(double labelWidth, double contentWidth, QString labelSuffix,
                                           Surroundings surroundings)
    : labelWidth(labelWidth), contentWidth(contentWidth), labelSuffix(std::move(labelSuffix)),
      surroundings_(std::move(surroundings)),
      writeDebounce_(0.6, surroundings_.wait ? surroundings_.wait : SettingsUI::mainLoopWait()),
      speakDebounce_(0.15, surroundings_.wait ? surroundings_.wait : SettingsUI::mainLoopWait()),
      self_(std::make_shared<SettingsSoundSection*>(this)) {
    // scheduleTick() calls this function without a check, so it must be set from here on.
    if (!surroundings_.wait) surroundings_.wait = SettingsUI::mainLoopWait();
    automaticRowTitle = tx("dictation.settings.sound.voice.automatic");
    sounds = new SettingsCheckbox(tx("dictation.settings.sound.cue"));
    readback = new SettingsCheckbox(tx("dictation.settings.sound.readback"));
    showAllLanguages = new SettingsCheckbox(tx("dictation.settings.sound.allLanguages"));
    QObject::connect(sounds, &QAbstractButton::clicked, this, [this] { handleSounds(); });
    QObject::connect(readback, &QAbstractButton::clicked, this, [this] { handleReadback(); });
    QObject::connect(showAllLanguages, &QAbstractButton::clicked, this, [this] { handleShowAllLanguages(); });
    playAllButton = SettingsUI::button(tx("dictation.settings.sound.playAll"), weakly([](auto& s) { s.handlePlayAll(); }));
    previewButton = SettingsUI::button(tx("dictation.settings.sound.preview"), weakly([](auto& s) { s.handlePreview(); }));
    addVoicesButton = SettingsUI::button(tx("dictation.settings.sound.addVoices"), {});
    addVoicesButton->hide();
    readbackRate = std::make_unique<SliderRow>(
        0.4, 1.0, tx("dictation.settings.sound.speed.slow"), tx("dictation.settings.sound.speed.fast"), 150,
        tx("dictation.settings.sound.speed.hint"), [weak = std::weak_ptr(self_)](double rate) {
            if (auto self = weak.lock()) (*self)->save([rate](Config& config) { config.readbackRate = rate; });
        });
    readbackRate->slider->setAccessibleName(tx("dictation.settings.sound.speed"));
    // The range 50 to 5000 appears here, in the hint text and in the clamp in loadValues(); the
    // three have to agree.
    readbackMaxChars = std::make_unique<VarnoliNumberRow>(
        50, 5000, 50, tx("dictation.settings.sound.limit.unit"), Config().readbackMaxChars,
        tx("dictation.settings.sound.limit.hint") + "(50-5000)", [weak = std::weak_ptr(self_)](int64_t limit) {
            if (auto self = weak.lock()) (*self)->save([limit](Config& config) { config.readbackMaxChars = limit; });
        });
    readbackMaxChars->field->setAccessibleName(tx("dictation.common.limit"));
    voiceCaption = SettingsUI::caption({});
    // These labels can show text from outside, such as a voice's name or a language tag. Plain
    // format keeps Qt from reading it as markup.
    voiceCaption->setTextFormat(Qt::PlainText);
    readbackNote = SettingsUI::caption({});
    readbackNote->setTextFormat(Qt::PlainText);
    readbackNote->hide();
    makeVoiceTable();
    // Set before the loading below is started, so that a listing finds its receiver, and after the
    // table is made, because the rebuild fills it. Readback keeps this callback outside the
    // section; the destructor takes it back.
    Readback::setOnVoicesLoaded(weakly([](SettingsSoundSection& section) { section.rebuildVoiceList(Config::reload()); }));
    // espeak-ng tells nobody when voices are installed: the list is read again when the section is made.
    if (surroundings_.mainQueue) Readback::loadVoicesInBackground(true, *surroundings_.mainQueue);
    build();
}

// A pending audition is dropped, but a pending voice choice is written at once, so closing the
// page within the 0.6 s delay does not lose it. The weak closures go dead last, when self_ is
// released.
SettingsSoundSection::~SettingsSoundSection() {
    Readback::setOnVoicesLoaded({});
    if (playAllTimer_) playAllTimer_();
    speakDebounce_.cancel();
    writeDebounce_.runNow();
    self_.reset();
}

std::function<void()> SettingsSoundSection::weakly(std::function<void(SettingsSoundSection&)> work) {
    return [weak = std::weak_ptr(self_), work = std::move(work)] {
        if (auto self = weak.lock()) work(**self);
    };
}

// The titles of the labelled rows in build(), in the same order. A title changed or added there
// has to be changed here as well.
std::vector<QString> SettingsSoundSection::formTitles() {
    return {tx("dictation.settings.sound.title"), tx("dictation.settings.sound.speed"),
            tx("dictation.settings.sound.voice"), tx("dictation.common.limit")};
}

bool SettingsSoundSection::save(const std::function<void(Config&)>& change) {
    return savePaneSettings(change, onChange, onSaveFailed);
}

// May return null, when no provider was given or the provider has no speaker; callers in this
// class test for it.
ReadbackSpeaker* SettingsSoundSection::speaker() const {
    return surroundings_.speaker ? surroundings_.speaker() : nullptr;
}

// All play-all times come from here, so a clock passed in through the surroundings drives the
// whole sequence.
double SettingsSoundSection::now() const { return surroundings_.now ? surroundings_.now() : steadySeconds(); }

// ---- The view ----

void SettingsSoundSection::makeVoiceTable() {
    // The table gets what the label column leaves, but at least 280. A content width of 640 with
    // labels of 160 gives 468; a content width of 400 would give 228 and is raised to 280. build()
    // uses the same formula for the button row.
    const int width = int(std::max(280.0, contentWidth - labelWidth - 12));
    voiceTable = new QTableWidget(0, 2);
    voiceTable->setObjectName("soundVoiceTable");
    voiceTable->setAccessibleName(tx("dictation.settings.sound.voice"));
    voiceTable->setHorizontalHeaderLabels({tx("dictation.settings.sound.voice"), tx("dictation.settings.sound.quality")});
    voiceTable->verticalHeader()->hide();
    voiceTable->verticalHeader()->setDefaultSectionSize(20);
    voiceTable->horizontalHeader()->setMinimumSectionSize(60);
    voiceTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    voiceTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    voiceTable->setColumnWidth(1, 90);
    voiceTable->setSelectionMode(QAbstractItemView::SingleSelection);
    voiceTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    voiceTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    voiceTable->setAlternatingRowColors(true);
    voiceTable->setWordWrap(false);
    voiceTable->setTextElideMode(Qt::ElideRight);
    voiceTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    voiceTable->setFixedSize(width, 168);
    QObject::connect(voiceTable, &QTableWidget::itemSelectionChanged, this, [this] {
        // The latest selection is the choice (an assistive tool may add a row before the old one goes).
        const QList<QTableWidgetSelectionRange> ranges = voiceTable->selectedRanges();
        // The signal also comes when code selects a row; chooseRow() ignores those while
        // isRepopulating is set.
        if (!ranges.isEmpty()) {
            chooseRow(ranges.back().bottomRow());
            return;
        }
        // An empty selection is not allowed: the applied row comes back unless another is chosen
        // right after the clearing.
        if (!isRepopulating) QTimer::singleShot(0, voiceTable, weakly([](SettingsSoundSection& section) {
            if (!section.voiceTable->selectedRanges().isEmpty() || section.voiceList.rows.empty()) return;
            // The flag keeps the restored selection from being taken for a new choice by the
            // handler above.
            section.isRepopulating = true;
            section.voiceTable->selectRow(int(section.voiceList.index(section.appliedVoice)));
            section.isRepopulating = false;
        }));
    });
}

// Puts the finished controls into one card. Rows with nullopt have no title and continue the
// titled row above them.
void SettingsSoundSection::build() {
    const int width = int(std::max(280.0, contentWidth - labelWidth - 12));
    QWidget* buttons = SettingsUI::wrappingRow({playAllButton, previewButton, addVoicesButton}, width, 6);
    QLabel* espeakCaption = SettingsUI::caption(tx("dictation.settings.sound.voices.espeak"));
    SettingsCard* card = SettingsCards::card({
        {tx("dictation.settings.sound.title"), {sounds, readback}},
        {tx("dictation.settings.sound.speed"), {readbackRate->container}},
        {tx("dictation.settings.sound.voice"), {voiceTable}},
        {std::nullopt, {buttons}},
        {std::nullopt, {showAllLanguages, voiceCaption, espeakCaption, readbackNote}},
        {tx("dictation.common.limit"), {readbackMaxChars->container}},
        {std::nullopt,
         {SettingsUI::caption(tx("dictation.settings.sound.readback.hint")),
          SettingsUI::caption(tx("dictation.settings.sound.preview.hint", {FormatArg(std::string("120"))}))}},
    });
    SettingsCards::setTitleColumn({card}, labelWidth);  // beside the titles of the page that hosts it
    view_ = card;
    view_->setObjectName("soundSection");
}

// The text of a row's first column, also used for tooltips and the playing note. A voice named
// "English" with language "en-gb" reads "English — en-gb"; one without a name shows its
// identifier.
QString SettingsSoundSection::rowTitle(const Readback::VoiceRow& row) const {
    switch (row.kind) {
    case Readback::VoiceRow::Kind::followLanguage: return automaticRowTitle;
    case Readback::VoiceRow::Kind::notInstalled:
        return tx("dictation.settings.sound.voice.notInstalled", {FormatArg(row.missingIdentifier)});
    case Readback::VoiceRow::Kind::voice: break;
    }
    if (row.voice.name.empty()) return QString::fromStdString(row.voice.identifier);
    return QString::fromStdString(row.voice.name + " — " + row.voice.language);
}

// Table row i stands for voiceList.rows[i]; choosing, auditioning and marking all rely on this
// match. The table owns its items and deletes the ones it replaces. The tooltip repeats the title
// in full because long names are cut off in the cell.
void SettingsSoundSection::fillVoiceTable() {
    voiceTable->setRowCount(int(voiceList.rows.size()));
    for (size_t i = 0; i < voiceList.rows.size(); ++i) {
        const Readback::VoiceRow& row = voiceList.rows[i];
        const QString title = rowTitle(row);
        auto* name = new QTableWidgetItem((playingRow == int(i) ? "▶ " : "") + title);
        name->setToolTip(plainToolTip(title));
        const bool isVoice = row.kind == Readback::VoiceRow::Kind::voice;
        voiceTable->setItem(int(i), 0, name);
        voiceTable->setItem(int(i), 1, new QTableWidgetItem(isVoice ? qualityTitle(row.voice.quality) : QString()));
    }
}

// ---- Loading ----

void SettingsSoundSection::loadValues(const Config& config) {
    sounds->setChecked(config.sounds);
    readback->setChecked(config.readback);
    readbackRate->setValue(config.readbackRate);
    // A limit of 0 reads the whole text: the field stays empty and says so until a number is typed.
    if (config.readbackMaxChars <= 0) readbackMaxChars->showBlank(tx("dictation.settings.sound.limit.whole"));
    else readbackMaxChars->setValue(std::clamp<int64_t>(config.readbackMaxChars, 50, 5000));
    // Set before the two calls below, as the caption and the play-all button both read this
    // checkbox.
    showAllLanguages->setChecked(config.showAllLanguageVoices);
    rebuildVoiceList(config);
    enableReadbackControls(config.readback);
}

// Reads the voices again and restores the selection. It runs on loading, when the language filter
// is switched and when a background listing arrives.
void SettingsSoundSection::rebuildVoiceList(const Config& config) {
    const std::string language = Config::resolvedOutputLanguage(config);
    // The pending choice is written first and the voice then read from a fresh config, not from
    // the argument, which may be older than that write. Otherwise the list would jump back to the
    // previous voice.
    writeDebounce_.runNow();
    const std::string selected = trimmed(Config::reload().readbackVoice);
    std::optional<std::vector<Readback::InstalledVoice>> installed = Readback::cachedVoices();
    // The main thread never lists the voices itself: the slot rebuilds once a listing lands.
    if (!installed && surroundings_.mainQueue) Readback::loadVoicesInBackground(false, *surroundings_.mainQueue);
    // No listing yet is treated as an empty list, so the table can be filled at once and is
    // rebuilt when the voices arrive.
    const std::vector<Readback::InstalledVoice> voices = installed.value_or(std::vector<Readback::InstalledVoice>{});
    voiceList = Readback::voiceList(voices, language, selected, config.showAllLanguageVoices);
    appliedVoice = selected;
    automaticRowTitle = tx("dictation.settings.sound.voice.automatic");
    // The automatic row also names the voice found for the language. This has to precede
    // fillVoiceTable(), which takes the title from this member.
    if (auto name = Readback::languageVoiceName(language, voices)) automaticRowTitle += QString::fromStdString(" — " + *name);
    const int row = int(voiceList.index(selected));
    isRepopulating = true;
    fillVoiceTable();
    voiceTable->selectRow(row);
    isRepopulating = false;
    if (QTableWidgetItem* item = voiceTable->item(row, 0)) voiceTable->scrollToItem(item);
    updateCaption(language);
}

// Two or three lines: the first appears only when the language filter was released, the next
// depends on the checkbox, and the last is always there.
void SettingsSoundSection::updateCaption(const std::string& language) {
    QStringList lines;
    if (voiceList.languageFilterReleased)
        lines << tx("dictation.settings.sound.voice.noneForLanguage", {FormatArg(Readback::languageTag(language))});
    lines << tx(showAllLanguages->isChecked() ? "dictation.settings.sound.allLanguages.hint"
                                              : "dictation.settings.sound.voice.hint");
    lines << tx("dictation.settings.sound.quality.hint");
    voiceCaption->setText(lines.join("\n"));
}

// Switches the controls that depend on readback. Play-all needs more than that: it stays off while
// the voices of all languages are listed.
void SettingsSoundSection::enableReadbackControls(bool on) {
    readbackRate->setEnabled(on);
    readbackMaxChars->field->setEnabled(on);
    readbackMaxChars->stepper->setEnabled(on);
    for (QWidget* control : std::vector<QWidget*>{voiceTable, previewButton, addVoicesButton, showAllLanguages})
        control->setEnabled(on);
    playAllButton->setEnabled(on && !showAllLanguages->isChecked());
}

// ---- Controls ----

void SettingsSoundSection::handleSounds() {
    const bool on = sounds->isChecked();
    save([on](Config& config) { config.sounds = on; });
}

void SettingsSoundSection::handleReadback() {
    const bool on = readback->isChecked();
    enableReadbackControls(on);
    // Turning readback off also silences it. The reader is stopped separately because
    // stopPlayAll() returns early when only a single audition is being heard.
    if (!on) {
        stopPlayAll();
        speakDebounce_.cancel();
        if (ReadbackSpeaker* reader = speaker()) reader->stop();
    }
    save([on](Config& config) { config.readback = on; });
}

void SettingsSoundSection::handleShowAllLanguages() {
    // A pending audition remembers a row number, which would point to another voice once the list
    // is rebuilt.
    stopPlayAll();
    speakDebounce_.cancel();
    const bool on = showAllLanguages->isChecked();
    save([on](Config& config) { config.showAllLanguageVoices = on; });
    // The rebuild takes the filter from the stored settings, so the save has to come first.
    rebuildVoiceList(Config::reload());
    enableReadbackControls(readback->isChecked());
}

// Turns a selected table row into the chosen voice. Selections made by code, rows out of range and
// the voice already applied are ignored; anything else ends play-all and is written after the
// debounce.
void SettingsSoundSection::chooseRow(int row) {
    if (isRepopulating || row < 0 || size_t(row) >= voiceList.rows.size()) return;
    const std::string identifier = voiceList.rows[size_t(row)].identifier();
    if (identifier == appliedVoice) return;
    appliedVoice = identifier;
    stopPlayAll();
    // The closure holds copies of the identifier and the callbacks and no pointer to the section,
    // so the destructor can still run it.
    writeDebounce_.schedule([identifier, changed = onChange, failed = onSaveFailed] {
        // Going from one voice to another and back within the delay ends at the stored value, and
        // then nothing is written or reported.
        if (Config::reload().readbackVoice == identifier) return;
        savePaneSettings([&identifier](Config& config) { config.readbackVoice = identifier; }, changed, failed);
    });
    // A choice is spoken only when readback is on and the list is limited to the language. The
    // short delay means that moving quickly through the rows does not start every voice on the
    // way.
    if (!showAllLanguages->isChecked() && readback->isChecked())
        speakDebounce_.schedule(weakly([row](SettingsSoundSection& section) { section.audition(row); }));
}

// Speaks the current row straight away, without the delay, and first clears whatever else was
// playing or waiting.
void SettingsSoundSection::handlePreview() {
    stopPlayAll();
    speakDebounce_.cancel();
    const int row = voiceTable->currentRow();
    if (row >= 0 && size_t(row) < voiceList.rows.size()) audition(row);
}

// ---- Auditions ----

void SettingsSoundSection::audition(int row) {
    if (row < 0 || size_t(row) >= voiceList.rows.size()) return;  // the list was rebuilt meanwhile
    const Readback::VoiceRow& voiceRow = voiceList.rows.at(size_t(row));
    // A private copy of the settings: the voice and the limit are changed for this audition and
    // never saved.
    Config settings = Config::reload();
    settings.readbackVoice = voiceRow.identifier();
    settings.readbackMaxChars = auditionCharacters;
    // During play-all the note names the row being played, and markPlaying() has just set it.
    if (!isPlayingAll()) readbackNote->hide();
    ReadbackSpeaker* reader = speaker();
    if (!reader) return;
    // A missing provider and a provider without a transcript both end as an empty text.
    const std::string last = trimmed(lastTranscriptProvider ? lastTranscriptProvider().value_or("") : "");
    // A voice row is heard in its own voice, whatever language the settings read back in.
    std::optional<std::string> voice;
    if (voiceRow.kind == Readback::VoiceRow::Kind::voice) voice = voiceRow.voice.identifier;
    // The last transcript is preferred, even for the automatic and not-installed rows, which then
    // pass no voice of their own. Without a transcript, a voice speaks a sample sentence in its
    // own language, and the other rows fall back to the reader's preview.
    if (!last.empty()) speak(last, settings, voice);
    else if (voice) speak(ReadbackSpeaker::sampleSentence(voiceRow.voice.language), settings, voice);
    else reader->preview(settings, weakly([](SettingsSoundSection& section) { section.showStalled(); }));
}

void SettingsSoundSection::speak(const std::string& text, const Config& settings, std::optional<std::string> voice) {
    if (ReadbackSpeaker* reader = speaker())
        reader->speak(text, settings, weakly([](SettingsSoundSection& section) { section.showStalled(); }), std::move(voice));
}

void SettingsSoundSection::showStalled() { showNote(tx("dictation.settings.sound.voice.downloading")); }

void SettingsSoundSection::showNote(const QString& text) {
    readbackNote->setText(text);
    SettingsPalette::setTextColor(*readbackNote, &SettingsPalette::secondaryLabel);
    readbackNote->show();
}

// ---- Play all ----

void SettingsSoundSection::handlePlayAll() {
    // One button starts and stops: a second press ends the run.
    if (isPlayingAll()) {
        stopPlayAll();
        return;
    }
    // An audition still waiting from a selection would otherwise cut into the first row.
    speakDebounce_.cancel();
    playAllNext_ = 0;
    playSpeaking_ = false;
    // Earlier than any clock reading, so the first step does not wait for a pause.
    playResumeAt_ = -1e300;
    playAllButton->setText(tx("dictation.settings.sound.stop"));
    scheduleTick();
    playAllStep();
}

// The wait fires once, so each tick arms the next one. The returned function cancels it and is
// kept in playAllTimer_.
void SettingsSoundSection::scheduleTick() {
    playAllTimer_ = surroundings_.wait(weakly([](SettingsSoundSection& section) {
        if (!section.isPlayingAll()) return;
        // Armed before the step runs, because the step may call stopPlayAll(), which must find
        // this new tick to cancel it. In the other order, a tick would still be armed after the
        // end.
        section.scheduleTick();
        section.playAllStep();
    }), playAllTick);
}

// One step of play-all, run at the start and on each tick. It waits while a row is speaking, then
// waits out the pause, then starts the next row or finishes.
void SettingsSoundSection::playAllStep() {
    if (!isPlayingAll()) return;
    const double time = now();
    if (playSpeaking_) {
        ReadbackSpeaker* reader = speaker();
        if (reader && reader->speaking()) {
            playSawSpeech_ = true;
            return;
        }
        // Speech may start some time after the request. Without this wait, the first tick would
        // take a row that has not begun for one that has ended.
        if (!playSawSpeech_ && time - playStartedAt_ < playAllNoSpeechLimit) return;
        playSpeaking_ = false;
        // Say a row is heard from 0.25 s on and found silent at 3.00 s. The next may start at 3.60
        // s, the ticks at 3.25 and 3.50 return early, and it starts at 3.75 s.
        playResumeAt_ = time + playAllPause;
    }
    if (time < playResumeAt_) return;
    // The size is read on each step, so a list that shrank in the meantime ends the run, and an
    // empty one ends it on the first step.
    if (playAllNext_ >= voiceList.rows.size()) {
        stopPlayAll();
        return;
    }
    const int row = int(playAllNext_++);
    markPlaying(row);
    if (QTableWidgetItem* item = voiceTable->item(row, 0)) voiceTable->scrollToItem(item);
    audition(row);
    playSpeaking_ = true;
    // Cleared for each row; left set, the previous row's speech would end this one before it was
    // heard.
    playSawSpeech_ = false;
    playStartedAt_ = time;
}

// Moves the play mark and the note to another row, or clears both when given nothing. playingRow
// is changed before the redraw, so the loop takes the mark off the old row and puts it on the new
// one. Rows that a rebuild has put out of range are skipped.
void SettingsSoundSection::markPlaying(std::optional<int> row) {
    const std::optional<int> old = playingRow;
    playingRow = row;
    for (std::optional<int> redraw : {old, row}) {
        if (!redraw || *redraw < 0 || size_t(*redraw) >= voiceList.rows.size()) continue;
        if (QTableWidgetItem* item = voiceTable->item(*redraw, 0))
            item->setText((playingRow == redraw ? "▶ " : "") + rowTitle(voiceList.rows[size_t(*redraw)]));
    }
    if (row && *row >= 0 && size_t(*row) < voiceList.rows.size())
        showNote(tx("dictation.settings.sound.playing", {FormatArg(rowTitle(voiceList.rows[size_t(*row)]).toStdString())}));
    else
        readbackNote->hide();
}

// Ends a run and restores the button. When none is under way it returns at once, so calling it
// does not silence a single audition.
void SettingsSoundSection::stopPlayAll() {
    if (!isPlayingAll()) return;
    TrailingDebounce::Cancel timer = std::move(playAllTimer_);
    // A moved-from std::function has an unspecified value, hence the explicit null. The member is
    // cleared before the cancel function runs, so nothing called from there finds the old timer.
    playAllTimer_ = nullptr;
    timer();
    playSpeaking_ = false;
    markPlaying(std::nullopt);
    playAllButton->setText(tx("dictation.settings.sound.playAll"));
    if (ReadbackSpeaker* reader = speaker()) reader->stop();
}

}  // namespace varnoli
