#pragma once
#include "tebrin/Dictation/Readback/ReadbackVoices.h"
#include "tebrin/Settings/TrailingDebounce.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

namespace varnoli {

class MainQueue;
class ReadbackSpeaker;
class SettingsCheckbox;
class SliderRow;
class VarnoliNumberRow;
struct Config;

// The cue sounds and read-back of the general pane: the two switches, the speed, the voice picker
// of espeak-ng's voices (those of the read-back language unless all are asked for) with an audition
// and play-all, and the length limit. Every control saves at once, the voice 0.6 s after the last
// choice so that moving through the list saves once. Main thread only.
class SettingsSoundSection final : public QObject {
public:
    // What the section takes from the program around it.
    struct Surroundings {
        MainQueue* mainQueue = nullptr;             // voice listings report on it (none: no listing)
        std::function<ReadbackSpeaker*()> speaker;  // the program's read-back speaker (none: nothing is heard)
        TrailingDebounce::Wait wait;                // the debouncers' and play-all's waits (the main loop's when unset)
        std::function<double()> now;                // seconds, for play-all (a steady clock when unset)
    };

    SettingsSoundSection(double labelWidth, double contentWidth, QString labelSuffix, Surroundings surroundings);
    ~SettingsSoundSection() override;

    // The localised titles of the section's form, which the pane measures its label column with.
    static std::vector<QString> formTitles();

    QWidget* view() const { return view_.data(); }
    void loadValues(const Config& config);

    std::function<void()> onChange;
    std::function<void()> onSaveFailed;
    // The latest dictation's text, read by an audition in place of the sample sentence (unset here).
    std::function<std::optional<std::string>()> lastTranscriptProvider;

    // ---- Controls, for the pane and the tests ----
    const double labelWidth, contentWidth;
    const QString labelSuffix;
    SettingsCheckbox* sounds;
    SettingsCheckbox* readback;
    std::unique_ptr<SliderRow> readbackRate;
    std::unique_ptr<VarnoliNumberRow> readbackMaxChars;
    QTableWidget* voiceTable;
    QPushButton* playAllButton;
    QPushButton* previewButton;
    QPushButton* addVoicesButton;  // the desktop has no voice settings: hidden, the caption says where voices come from
    SettingsCheckbox* showAllLanguages;
    QLabel* voiceCaption;
    QLabel* readbackNote;

    // ---- State ----
    Readback::VoiceList voiceList;
    std::string appliedVoice;  // "" for the voice of the language
    bool isRepopulating = false;
    QString automaticRowTitle;
    std::optional<int> playingRow;
    bool isPlayingAll() const { return bool(playAllTimer_); }

    // ---- Actions ----
    void chooseRow(int row);  // the table's selection changed to this row
    void handleSounds();
    void handleReadback();
    void handleShowAllLanguages();
    void handlePreview();
    void handlePlayAll();
    void stopPlayAll();
    // Rebuilds the rows from the voices listed now (a pending voice write is carried out first).
    void rebuildVoiceList(const Config& config);
    QString rowTitle(const Readback::VoiceRow& row) const;

private:
    void build();
    void makeVoiceTable();
    void fillVoiceTable();
    void updateCaption(const std::string& language);
    void enableReadbackControls(bool on);
    void audition(int row);
    void speak(const std::string& text, const Config& settings, std::optional<std::string> voice);
    void showStalled();
    void playAllStep();
    void scheduleTick();
    void markPlaying(std::optional<int> row);
    void showNote(const QString& text);
    bool save(const std::function<void(Config&)>& change);
    ReadbackSpeaker* speaker() const;
    double now() const;
    std::function<void()> weakly(std::function<void(SettingsSoundSection&)> work);

    Surroundings surroundings_;
    TrailingDebounce writeDebounce_;
    TrailingDebounce speakDebounce_;
    TrailingDebounce::Cancel playAllTimer_;
    size_t playAllNext_ = 0;
    bool playSpeaking_ = false;
    bool playSawSpeech_ = false;
    double playStartedAt_ = -1e300;  // the distant past
    double playResumeAt_ = -1e300;
    QPointer<QWidget> view_;
    std::shared_ptr<SettingsSoundSection*> self_;  // what closures hold weakly
};

}  // namespace varnoli
