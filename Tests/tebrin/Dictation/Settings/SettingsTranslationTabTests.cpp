// The translation pane on the offscreen platform: the output language pop-up and what it stores,
// the desktop's missing translation service as the pane says it, the language-pack line over a
// service of the test (checks answered when the test likes, a download offered), the test
// translation, and the translation prompt's debounced file kept across a reload.
#include "tebrin/Dictation/Settings/ui/SettingsTranslationTab.h"

#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "tebrin/Settings/ui/SettingsCards.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using Status = TranslationLanguages::Status;

void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

std::string text(const QLabel* label) { return label->text().toStdString(); }

// The debounce's waits; the test runs the last one when it likes.
struct PromptWaits {
    struct Wait {
        std::function<void()> action;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Wait>> asked;
    TrailingDebounce::Wait wait() {
        return [this](std::function<void()> action, double) -> std::function<void()> {
            auto w = std::make_shared<Wait>(Wait{std::move(action)});
            asked.push_back(w);
            return [w] { w->cancelled = true; };
        };
    }
};

class TranslationPaneTest : public testing::Test {
public:
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::SettingsTestDomain domain;
    PromptWaits waits;
    std::unique_ptr<SettingsTranslationTab> pane;
    int changes = 0;
    // A service of the test: checks wait for the test's answer; downloads are counted.
    std::vector<std::function<void(std::optional<Status>)>> checks;
    std::optional<Status> remembered;
    int downloads = 0;
    std::vector<std::string> translated;

    SettingsTranslationTab::Service service() {
        SettingsTranslationTab::Service s;
        s.available = true;
        s.cached = [this](const std::string&, const std::string&) { return remembered; };
        s.check = [this](const std::string&, const std::string&, std::function<void(std::optional<Status>)> answer) {
            checks.push_back(std::move(answer));
        };
        s.download = [this](const std::string&, const std::string&, std::function<void()>) { ++downloads; };
        s.translate = [this](const std::string& said, const std::string&, const std::string& target) {
            translated.push_back(said);
            return TranslationOutcome{TranslationOutcome::Translated{"[" + target + "] Pourriez-vous ?"}};
        };
        return s;
    }
    void make(const json& stored, std::optional<SettingsTranslationTab::Service> with = std::nullopt) {
        domain.store(stored);
        pane = std::make_unique<SettingsTranslationTab>(true, std::move(with), waits.wait());
        pane->onChange = [this] { ++changes; };
        pane->loadValues(settingsForPanes());
    }
    std::string chosen() const { return pane->languagePopUp->currentText().toStdString(); }
    std::string testLine() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!pane->testButton->isEnabled() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return text(pane->testResult);
    }
    std::filesystem::path promptFile() const { return domain.dir() / "config" / "translate-prompt.txt"; }
};

TEST_F(TranslationPaneTest, TheStoredOutputLanguageSelectsItsItem) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"EN", "English (en)"}, {" fr ", "Français (fr)"}, {"ja", "日本語 (ja)"}};
    for (const auto& c : cases) {
        make({{"output_language", c.stored}, {"spoken_language", "de"}});
        EXPECT_EQ(chosen(), c.shown) << c.stored;
        EXPECT_TRUE(pane->languageEcho->isHidden());
        EXPECT_EQ(domain.stored()["output_language"], c.stored);  // unchanged until the user picks
    }
    EXPECT_EQ(pane->languageChoices.size(), size_t(pane->languagePopUp->count()));
    EXPECT_EQ(pane->languagePopUp->count(), 22);  // same as spoken, a separator, twenty languages
}

TEST_F(TranslationPaneTest, ACodeNotOfferedIsKeptUnderOther) {
    make({{"output_language", "xx"}});
    EXPECT_EQ(chosen(), L10n::localized("dictation.common.other", {"xx"}));
    EXPECT_EQ(pane->languageChoices.back(), "xx");
    choose(pane->languagePopUp, pane->languagePopUp->currentIndex());
    EXPECT_EQ(domain.stored()["output_language"], "xx");
}

TEST_F(TranslationPaneTest, SameAsSpokenNamesTheSpokenLanguageAndStoresNothing) {
    make({{"output_language", "fr"}, {"spoken_language", "ja"}});
    choose(pane->languagePopUp, 0);
    EXPECT_FALSE(domain.stored().contains("output_language"));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(pane->languageEcho->isHidden());
    EXPECT_EQ(text(pane->languageEcho), L10n::localized("dictation.settings.translation.sameAsSpoken.hint", {"日本語"}));
}

// This desktop has no translation service: the status line says so in orange, once; nothing claims
// a translation on this computer, the language-pack row goes, and the test shows the failure the
// translation reports.
TEST_F(TranslationPaneTest, WithoutTheDesktopsServiceTranslationIsShownUnavailable) {
    make({{"output_language", "fr"}, {"spoken_language", "en"}});
    const std::string unavailable = L10n::localized("dictation.settings.translation.requiresMacOS15");
    EXPECT_EQ(text(pane->status), unavailable);
    EXPECT_TRUE(pane->languagesStatus->isHidden());
    EXPECT_TRUE(pane->backendNotice->isHidden());
    EXPECT_TRUE(pane->downloadButton->isHidden());
    choose(pane->languagePopUp, 3);  // en: a new pair, still nothing to download
    EXPECT_TRUE(pane->downloadButton->isHidden());
    choose(pane->languagePopUp, 7);  // fr
    pane->handleTest();
    const std::string failed = L10n::localized("dictation.error.translation.failed",
                                               {"on-device translation is not available on this system"});
    EXPECT_EQ(testLine(), "\u2717 " + failed);
    EXPECT_TRUE(pane->testButton->isEnabled());
}

TEST_F(TranslationPaneTest, TheLanguagePackLineFollowsTheLatestCheck) {
    make({{"output_language", "fr"}, {"spoken_language", "en"}}, service());
    EXPECT_EQ(text(pane->status), L10n::localized("dictation.common.availableOnThisMac"));
    EXPECT_EQ(text(pane->languagesStatus), L10n::localized("dictation.settings.translation.languages.checking"));
    ASSERT_EQ(checks.size(), 1u);
    pane->loadValues(settingsForPanes());  // a newer check: the first answer is dropped
    checks[0](Status::unsupported);
    EXPECT_EQ(text(pane->languagesStatus), L10n::localized("dictation.settings.translation.languages.checking"));
    checks[1](Status::needsDownload);
    EXPECT_FALSE(pane->downloadButton->isHidden());
    EXPECT_EQ(downloads, 0);  // loading never downloads
    pane->downloadButton->click();
    EXPECT_EQ(downloads, 1);
    EXPECT_FALSE(pane->downloadButton->isEnabled());

    make({{"output_language", "de"}, {"spoken_language", "en"}}, service());
    checks.back()(Status::installed);
    EXPECT_EQ(text(pane->languagesStatus),
              L10n::localized("dictation.settings.translation.languages.installed", {"English", "Deutsch"}));
    EXPECT_TRUE(pane->downloadButton->isHidden());
}

TEST_F(TranslationPaneTest, ChoosingAPairThatNeedsAPackDownloadsItOnceTheCheckAnswers) {
    make({{"output_language", "de"}, {"spoken_language", "en"}}, service());
    choose(pane->languagePopUp, 7);  // fr
    EXPECT_EQ(domain.stored()["output_language"], "fr");
    checks.back()(Status::needsDownload);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(text(pane->languagesStatus), L10n::localized("dictation.settings.translation.languages.downloading"));
}

TEST_F(TranslationPaneTest, TheSameLanguageIsNeitherCheckedNorTranslated) {
    make({{"spoken_language", "ja"}}, service());
    EXPECT_TRUE(checks.empty());
    EXPECT_EQ(text(pane->languagesStatus), L10n::localized("dictation.error.translation.sameLanguage"));
    pane->handleTest();
    EXPECT_EQ(text(pane->testResult), L10n::localized("dictation.settings.translation.sameLanguage.warning"));
    EXPECT_TRUE(translated.empty());
}

TEST_F(TranslationPaneTest, TheTestTranslatesTheSampleOfTheSpokenLanguage) {
    make({{"spoken_language", "fr"}, {"output_language", "de"}}, service());
    pane->handleTest();
    EXPECT_EQ(testLine(), "\u2713 [de] Pourriez-vous ?");
    ASSERT_EQ(translated.size(), 1u);
    EXPECT_EQ(translated[0], "Could you set aside some time for a review tomorrow afternoon?");
    EXPECT_EQ(SettingsTranslationTab::sampleSentence("ja_JP"), "明日の午後、レビューの時間を取ってもらえますか。");
}

TEST_F(TranslationPaneTest, WithoutASignedInAccountTheWhereCardIsHidden) {
    make({{"server_translation", true}});
    EXPECT_TRUE(pane->whereServerRows->isHidden());
    EXPECT_FALSE(pane->translationRows->isHidden());
}

// The prompt is written 0.6 s after the last keystroke; a reload (an account notice, the window
// shown again) writes what was typed before it fills the editor again.
TEST_F(TranslationPaneTest, ThePromptIsWrittenAfterTheLastKeystrokeAndAReloadKeepsIt) {
    make({});
    const std::string before = test::readFile(promptFile());
    pane->promptView->moveCursor(QTextCursor::End);
    for (const char* key : {"a", "b"}) pane->promptView->insertPlainText(key);
    ASSERT_EQ(waits.asked.size(), 2u);
    EXPECT_TRUE(waits.asked[0]->cancelled);
    EXPECT_EQ(test::readFile(promptFile()), before);
    waits.asked[1]->action();
    EXPECT_EQ(test::readFile(promptFile()), before + "ab");
    EXPECT_EQ(changes, 1);

    pane->promptView->insertPlainText("keep me");
    pane->accountDidChange();
    EXPECT_EQ(test::readFile(promptFile()), before + "abkeep me");
    EXPECT_EQ(pane->promptView->toPlainText().toStdString(), before + "abkeep me");
    EXPECT_TRUE(waits.asked.back()->cancelled);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
