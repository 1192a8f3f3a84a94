// The general pane on the offscreen platform: the setup warning and its button, the update check,
// and the sound section's voice picker, its debounced write, auditions, play-all on a clock of the
// test, the length limit that reads the whole text, and the pane's reset.
#include "tebrin/Dictation/Settings/ui/SettingsGeneralTab.h"

#include "Platform/fake/FakeSpeechSynthesizer.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "tebrin/Dictation/Readback/ReadbackSpeaker.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "tebrin/Settings/ui/SettingsCardRow.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;
using nlohmann::json;
using Titles = std::vector<std::string>;

std::string text(const char* key) { return L10n::localized(key); }

// A card shows a checkbox as its switch: the user flips that.
QAbstractButton* shown(SettingsCheckbox* box) { return box->mirror() ? static_cast<QAbstractButton*>(box->mirror()) : box; }

// The waits the section asked for; the test runs them when it likes.
struct ManualWaits {
    struct Wait {
        std::function<void()> action;
        double delay = 0;
        bool cancelled = false;
        bool ran = false;
    };
    std::vector<std::shared_ptr<Wait>> asked;
    TrailingDebounce::Wait wait() {
        return [this](std::function<void()> action, double delay) -> std::function<void()> {
            auto w = std::make_shared<Wait>(Wait{std::move(action), delay});
            asked.push_back(w);
            return [w] { w->cancelled = true; };
        };
    }
    // Runs every wait of this delay that was due when called (not those they ask for); how many ran.
    int run(double delay) {
        int ran = 0;
        for (size_t i = 0, due = asked.size(); i < due; ++i) {
            auto w = asked[i];
            if (w->delay != delay || w->cancelled || w->ran) continue;
            w->ran = true;
            w->action();
            ++ran;
        }
        return ran;
    }
    int pending(double delay) const {
        return int(std::count_if(asked.begin(), asked.end(),
                                 [delay](const auto& w) { return w->delay == delay && !w->cancelled && !w->ran; }));
    }
};

class GeneralPaneTest : public testing::Test {
public:
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::SettingsTestDomain domain;
    ManualMainQueue main;
    ManualWaits waits;
    double clock = 100;
    std::shared_ptr<FakeSpeechSynthesizer> synthesizer = std::make_shared<FakeSpeechSynthesizer>();
    std::unique_ptr<ReadbackSpeaker> speaker;
    SetupGrants grants{true, true};
    int changes = 0, saveFailures = 0, layoutChanges = 0, assistantOpened = 0;
    std::unique_ptr<SettingsGeneralTab> pane;

    GeneralPaneTest() {
        synthesizer->installed = {{"gmw/en-US", "en-us", "English (America)"},
                                  {"gmw/en-GB", "en-gb", "English (Great Britain)"},
                                  {"jpx/ja", "ja", "Japanese"}};
        Readback::useSynthesizer(synthesizer);
        Readback::installedVoiceList();  // listed before the pane asks, as after the launch's listing
        speaker = std::make_unique<ReadbackSpeaker>(main);
    }
    ~GeneralPaneTest() override {
        pane.reset();
        speaker.reset();
        Readback::useSynthesizer(nullptr);
    }
    void make(const json& stored, std::optional<SettingsPaneHost> host = std::nullopt) {
        domain.store(stored);
        SettingsGeneralTab::Surroundings surroundings;
        surroundings.sound = {&main, [this] { return speaker.get(); }, waits.wait(), [this] { return clock; }};
        surroundings.grants = [this] { return grants; };
        pane = std::make_unique<SettingsGeneralTab>(std::move(host), std::move(surroundings));
        pane->onChange = [this] { ++changes; };
        pane->onSaveFailed = [this] { ++saveFailures; };
        pane->onLayoutChanged = [this] { ++layoutChanges; };
        pane->onOpenSetupAssistant = [this] { ++assistantOpened; };
        pane->loadValues(settingsForPanes());
    }
    SettingsSoundSection& sound() { return *pane->sound; }
    Titles rows() {
        Titles titles;
        for (int i = 0; i < sound().voiceTable->rowCount(); ++i)
            titles.push_back(sound().voiceTable->item(i, 0)->text().toStdString());
        return titles;
    }
    void choose(int row) { sound().voiceTable->selectRow(row); }
    // Waits until the synthesiser got its `count`th reading.
    bool heard(size_t count) {
        return main.runUntil([&] { return synthesizer->readings().size() >= count; }, 10s);
    }
};

// The warning names what is missing; the pane's row opens the assistant whatever the state, also
// once nothing is missing, and it is the one way to it (the warning has no button of its own).
TEST_F(GeneralPaneTest, TheWarningNamesWhatIsMissingAndTheRowOpensTheAssistantAlways) {
    grants = {true, false};
    make({{"recognition_backend", "whisper"}});  // no model in the test's folder
    ASSERT_TRUE(pane->setupCallout);
    EXPECT_FALSE(pane->setupCallout->isHidden());
    EXPECT_EQ(pane->setupCallout->messageLabel->text().toStdString(), text("dictation.setupAssistant.incomplete.title"));
    EXPECT_NE(pane->setupCallout->detailLabel->text().toStdString().find(text("dictation.setupAssistant.step.model")),
              std::string::npos);
    EXPECT_EQ(layoutChanges, 1);
    ASSERT_TRUE(pane->setupCallout->button);
    EXPECT_FALSE(pane->setupCallout->button->isVisibleTo(pane->view()));
    EXPECT_TRUE(pane->setupButton->isVisibleTo(pane->view()));
    pane->setupButton->click();
    EXPECT_EQ(assistantOpened, 1);

    grants = {true, true};
    pane->paneDidShow();
    EXPECT_EQ(pane->setupCallout->messageLabel->text().toStdString(), text("dictation.setupAssistant.model.notReady"));
    EXPECT_EQ(pane->setupCallout->detailLabel->text().toStdString(), text("dictation.setupAssistant.incomplete.body.one"));
    EXPECT_EQ(layoutChanges, 1);  // still shown: nothing to measure again

    // The model and the program in place: nothing is missing, no warning, and the row still stands.
    const std::filesystem::path model = domain.dir() / "ggml-large-v3-turbo.bin";
    test::writeFile(model, "");
    std::filesystem::resize_file(model, 1'624'555'275);
    domain.store({{"recognition_backend", "whisper"}, {"whisper_model", model.string()}, {"whisper_cli", "/bin/true"}});
    pane->paneDidShow();
    EXPECT_TRUE(pane->setupCallout->isHidden());
    EXPECT_EQ(layoutChanges, 2);
    EXPECT_TRUE(pane->setupButton->isVisibleTo(pane->view()));
    pane->setupButton->click();
    EXPECT_EQ(assistantOpened, 2);

    // Without the hook (no assistant in this program) there is no row to press.
    pane->onOpenSetupAssistant = nullptr;
    pane->paneDidShow();
    EXPECT_FALSE(pane->setupButton->isVisibleTo(pane->view()));
}

TEST_F(GeneralPaneTest, TheUpdateCheckStoresADayOrNothingAndHostedThePaneShowsNoCardsOfItsOwn) {
    make({{"updateCheckIntervalHours", 8}});
    EXPECT_TRUE(pane->autoUpdateCheck->isChecked());
    shown(pane->autoUpdateCheck)->click();
    EXPECT_EQ(domain.stored()["updateCheckIntervalHours"], 0);
    shown(pane->autoUpdateCheck)->click();
    EXPECT_EQ(Config::reload().updateCheckIntervalHours, 24);  // a day, not the 8 hours before
    EXPECT_FALSE(domain.stored().contains("updateCheckIntervalHours"));  // the default is not written out
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(shown(pane->autoUpdateCheck)->isVisibleTo(pane->view()));

    auto* lent = new QLabel("the window's rows");
    make(json::object(), SettingsPaneHost{{"Host text.", [] {}}, {lent}, {}, 120, 600});
    EXPECT_TRUE(lent->isVisibleTo(pane->view()));
    EXPECT_FALSE(shown(pane->autoUpdateCheck)->isVisibleTo(pane->view()));
    EXPECT_FALSE(shown(pane->launchAtLogin)->isVisibleTo(pane->view()));
    EXPECT_TRUE(pane->sound->voiceTable->isVisibleTo(pane->view()));
}

TEST_F(GeneralPaneTest, ThreeVoiceChoicesInAMomentWriteTheLastOnceAndRebuildingWritesNothing) {
    make({{"spoken_language", "en"}, {"readback", true}});
    EXPECT_EQ(rows(), (Titles{"Voice of the language — English (America)", "English (Great Britain) — en-gb",
                              "English (America) — en-us"}));
    EXPECT_EQ(sound().voiceTable->currentRow(), 0);
    choose(2);
    choose(1);
    choose(2);
    choose(2);  // the row already chosen: nothing more
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(waits.pending(0.6), 1);
    waits.run(0.6);
    EXPECT_EQ(domain.stored()["readback_voice"], "gmw/en-US");
    EXPECT_EQ(changes, 1);
    // Only the row the user stopped on is auditioned.
    EXPECT_EQ(waits.pending(0.15), 1);
    waits.run(0.15);
    ASSERT_TRUE(heard(1));
    EXPECT_EQ(synthesizer->readings().back().voice, "gmw/en-US");
    EXPECT_EQ(synthesizer->readings().back().text, "Varnoli reads the text back in this voice, at this speed.");

    // Reloading or showing every language rebuilds the list without a write or an audition.
    pane->loadValues(settingsForPanes());
    shown(sound().showAllLanguages)->click();
    EXPECT_EQ(domain.stored()["show_all_language_voices"], true);
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_FALSE(sound().playAllButton->isEnabled());
    EXPECT_EQ(waits.pending(0.6) + waits.pending(0.15), 0);
    choose(3);  // Japanese: written, not auditioned
    EXPECT_EQ(waits.pending(0.15), 0);
    waits.run(0.6);
    EXPECT_EQ(domain.stored()["readback_voice"], "jpx/ja");
    EXPECT_EQ(changes, 3);
}

TEST_F(GeneralPaneTest, AChoiceStillWaitingIsSavedWhenThePaneGoes) {
    make({{"spoken_language", "en"}});
    choose(2);
    pane.reset();
    EXPECT_EQ(domain.stored()["readback_voice"], "gmw/en-US");
}

TEST_F(GeneralPaneTest, AStoredVoiceThatIsNotInstalledStaysSelectable) {
    make({{"spoken_language", "ja"}, {"readback_voice", "gone/voice"}});
    EXPECT_EQ(rows().at(1), "gone/voice (not installed)");
    EXPECT_EQ(sound().voiceTable->currentRow(), 1);
    EXPECT_EQ(sound().rowTitle(sound().voiceList.rows.at(0)).toStdString(), "Voice of the language — Japanese");
}

TEST_F(GeneralPaneTest, ALimitOfZeroReadsTheWholeTextAndStaysSoUntilANumberIsTyped) {
    make({{"readback", true}, {"readback_max_chars", 0}});
    QLineEdit* field = sound().readbackMaxChars->field;
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->placeholderText().toStdString(), text("dictation.settings.sound.limit.whole"));
    emit field->editingFinished();
    EXPECT_EQ(domain.stored()["readback_max_chars"], 0);
    EXPECT_EQ(changes, 0);
    field->setText("12000");
    emit field->editingFinished();
    EXPECT_EQ(domain.stored()["readback_max_chars"], 5000);  // clamped to the row's range
    EXPECT_EQ(field->text(), "5000");
}

TEST_F(GeneralPaneTest, PlayAllWaitsForSpeechOrFiveSecondsPausesAndEndsOnTheLastRow) {
    make({{"spoken_language", "en"}, {"readback", true}});
    sound().handlePlayAll();
    EXPECT_EQ(sound().playAllButton->text().toStdString(), text("dictation.settings.sound.stop"));
    ASSERT_TRUE(heard(1));  // the voice of the language, through the preview
    EXPECT_EQ(sound().playingRow, 0);
    EXPECT_NE(sound().voiceTable->item(0, 0)->text().toStdString().find("▶ "), std::string::npos);

    // The first reading ends without ever being heard: play-all waits five seconds, then 0.6 s.
    synthesizer->finish();
    main.runPending();
    for (double at : {101.0, 104.9}) {
        clock = at;
        waits.run(0.25);
        EXPECT_EQ(sound().playingRow, 0) << at;
    }
    clock = 105.0;
    waits.run(0.25);
    clock = 105.5;
    waits.run(0.25);
    EXPECT_EQ(sound().playingRow, 0);
    clock = 105.6;
    waits.run(0.25);
    EXPECT_EQ(sound().playingRow, 1);
    ASSERT_TRUE(heard(2));
    EXPECT_EQ(synthesizer->readings().back().voice, "gmw/en-GB");

    // A reading that is heard is followed as long as it lasts.
    synthesizer->start();
    main.runPending();
    clock = 120;
    waits.run(0.25);
    EXPECT_EQ(sound().playingRow, 1);
    synthesizer->finish();
    main.runPending();
    clock = 120.25;
    waits.run(0.25);
    clock = 120.85;
    waits.run(0.25);
    EXPECT_EQ(sound().playingRow, 2);
    ASSERT_TRUE(heard(3));
    synthesizer->finish();
    main.runPending();
    clock = 130;
    waits.run(0.25);
    clock = 131;
    waits.run(0.25);
    EXPECT_FALSE(sound().isPlayingAll());
    EXPECT_EQ(sound().playingRow, std::nullopt);
    EXPECT_EQ(sound().playAllButton->text().toStdString(), text("dictation.settings.sound.playAll"));
    EXPECT_TRUE(sound().readbackNote->isHidden());
    EXPECT_EQ(waits.pending(0.25), 0);
}

TEST_F(GeneralPaneTest, TheResetReturnsTheSoundsToTheirDefaultsAndRunsTheWindowsReset) {
    int hostResets = 0;
    make({{"sounds", false}, {"readback", true}, {"readback_voice", "jpx/ja"}, {"updateCheckIntervalHours", 8}},
         SettingsPaneHost{{"The window's rows return to their defaults.", [&] { ++hostResets; }}, {}, {}, 120, 600});
    std::optional<SettingsResetPlan> plan = pane->resetPlan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->informativeText.rfind("The window's rows return to their defaults.", 0), 0u);
    plan->apply(false);
    EXPECT_EQ(hostResets, 1);
    EXPECT_EQ(domain.stored(), (json{{"updateCheckIntervalHours", 8}}));
    pane->loadValues(settingsForPanes());
    EXPECT_TRUE(sound().sounds->isChecked());
    EXPECT_FALSE(sound().readback->isChecked());
    EXPECT_EQ(sound().voiceTable->currentRow(), 0);
    EXPECT_FALSE(sound().voiceTable->isEnabled());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
