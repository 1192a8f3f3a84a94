// The translation pane on the offscreen platform: the output language pop-up and what it stores,
// the on-device model's states as the pane says them, the pair's line over a service of the test
// (checks answered when the test likes), the model's real download from a loopback server with its
// progress, cancel, resume and failure, the test translation, and the translation prompt's
// debounced file kept across a reload.
#include "tebrin/Dictation/Settings/ui/SettingsTranslationTab.h"

#include "Platform/fake/ManualMainQueue.h"
#include "Platform/fake/ScriptedLanguageModel.h"
#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Recognition/ModelDownload.h"
#include "tebrin/Dictation/Recognition/ModelServer.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "tebrin/Settings/ui/AppAppearanceApply.h"
#include "tebrin/Settings/ui/SettingsCards.h"

#include <QComboBox>
#include <QGlyphRun>
#include <QTextLayout>
#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <map>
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
using Model = LanguageModelAvailability;
namespace fs = std::filesystem;

void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

std::string text(const QLabel* label) { return label->text().toStdString(); }
// The line is drawn in the warning orange rather than the secondary colour.
bool warned(const QLabel* label) { return !label->property("settingsSecondaryText").toBool(); }

// The contrast of two colours as the accessibility guidelines measure it (1 to 21).
double contrast(QColor a, QColor b) {
    auto luminance = [](QColor c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The colour most of a widget's drawn pixels have: the ground its text stands on.
QColor ground(QWidget* widget, QWidget* window) {
    const QImage shot = window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) ++counts[shot.pixel(x, y)];
    return QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
}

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
    Model model = Model::available;
    std::function<Model()> modelNow = [this] { return model; };
    int downloads = 0;
    std::vector<std::string> translated;
    std::function<std::shared_ptr<ModelDownload>(const Config&)> makeDownload = [this](const Config& config) {
        ++downloads;
        return ModelDownload::make(ModelStore::languageModelDownload(config), main);
    };
    ManualMainQueue main;

    SettingsTranslationTab::Service service() {
        SettingsTranslationTab::Service s;
        s.model = [this] { return modelNow(); };
        s.failureReason = [] { return std::string("not a GGUF file"); };
        s.makeDownload = [this](const Config& config) { return makeDownload(config); };
        s.cached = [this](const std::string&, const std::string&) { return remembered; };
        s.check = [this](const std::string&, const std::string&, std::function<void(std::optional<Status>)> answer) {
            checks.push_back(std::move(answer));
        };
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
}

// Only what the on-device model translates is offered, and each once: a language it refuses
// would fail every dictation of the translate key.
TEST_F(TranslationPaneTest, TheOutputLanguagesAreTheOnesTheModelTranslates) {
    make({{"spoken_language", "en"}});
    std::vector<std::string> offered;
    for (const std::string& code : pane->languageChoices)
        if (!code.empty()) offered.push_back(code);
    EXPECT_EQ(offered, (std::vector<std::string>{"ja", "en", "ar", "de", "es", "fr", "it", "ko", "pt", "zh", "id", "ru",
                                                 "th", "vi"}));
    for (const std::string& code : offered)
        EXPECT_TRUE(TranslationLanguages::modelTranslates("en", code)) << code;
    EXPECT_EQ(pane->languageChoices.size(), size_t(pane->languagePopUp->count()));
    // Each name is drawn in the pop-up's font or a fallback the desktop has: no glyph is the empty
    // box of a script without a font (Thai's needs one of its own).
    for (int i = 0; i < pane->languagePopUp->count(); ++i) {
        const QString title = pane->languagePopUp->itemText(i);
        QTextLayout layout(title, pane->languagePopUp->font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns())
            for (quint32 glyph : run.glyphIndexes()) EXPECT_NE(glyph, 0u) << title.toStdString();
    }
}

// What the pane and the translate key's caption say agrees with what the key does: no output
// language of its own types the text as spoken, a pair the model refuses is not called available.
TEST_F(TranslationPaneTest, ThePaneAndTheKeysCaptionSayWhatTheTranslateKeyDoes) {
    const struct {
        const char* spoken;
        const char* output;
        std::string caption;
        bool namesBackend, showsStatus;
    } cases[] = {
        {"en", "", L10n::localized("dictation.settings.hotkeys.translate.noTarget"), false, true},
        {"en", "en", L10n::localized("dictation.settings.hotkeys.translate.noTarget"), false, true},
        {"en", "fr", L10n::localized("dictation.settings.hotkeys.translate.target", {"Français"}), true, true},
        {"en", "pl", L10n::localized("dictation.settings.translation.languages.unsupported", {"English", "Polski"}), false, false},
        {"nl", "en", L10n::localized("dictation.settings.translation.languages.unsupported", {"Nederlands", "English"}), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.spoken) + " > " + c.output);
        make({{"spoken_language", c.spoken}, {"output_language", c.output}}, service());
        EXPECT_EQ(SettingsHotkeysTab::translateTargetText(settingsForPanes()).toStdString(), c.caption);
        EXPECT_EQ(!pane->backendNotice->isHidden(), c.namesBackend);
        EXPECT_EQ(!pane->status->isHidden(), c.showsStatus);
    }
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

// The status line says the model's state, once, in orange unless it is ready or on its way; the
// line that names what translates here shows only while it can.
TEST_F(TranslationPaneTest, TheStatusLineSaysTheOnDeviceModelsState) {
    const struct {
        Model model;
        std::string shown;
        bool warning;
    } cases[] = {
        {Model::available, L10n::localized("dictation.common.availableOnThisMac"), false},
        {Model::notDownloaded, L10n::localized("dictation.settings.translation.model.notDownloaded"), true},
        {Model::downloading, L10n::localized("dictation.settings.translation.model.downloading"), false},
        {Model::failedToLoad, L10n::localized("dictation.settings.translation.model.failedToLoad", {"not a GGUF file"}), true},
        {Model::unsupported, L10n::localized("dictation.settings.translation.model.unsupported"), true},
        {Model::other, L10n::localized("dictation.settings.translation.model.unavailable"), true},
    };
    for (const auto& c : cases) {
        model = c.model;
        make({{"output_language", "fr"}, {"spoken_language", "en"}}, service());
        EXPECT_EQ(text(pane->status), c.shown);
        EXPECT_EQ(warned(pane->status), c.warning) << c.shown;
        EXPECT_EQ(pane->backendNotice->isHidden(), c.model != Model::available) << c.shown;
        EXPECT_EQ(text(pane->status).find("Mac"), std::string::npos);
    }
}

TEST_F(TranslationPaneTest, ThePairsLineFollowsTheLatestCheck) {
    make({{"output_language", "fr"}, {"spoken_language", "en"}}, service());
    EXPECT_EQ(text(pane->languagesStatus), L10n::localized("dictation.settings.translation.languages.checking"));
    ASSERT_EQ(checks.size(), 1u);
    pane->loadValues(settingsForPanes());  // a newer check: the first answer is dropped
    checks[0](Status::installed);
    EXPECT_EQ(text(pane->languagesStatus), L10n::localized("dictation.settings.translation.languages.checking"));
    checks[1](Status::unsupported);
    EXPECT_EQ(text(pane->languagesStatus),
              L10n::localized("dictation.settings.translation.languages.unsupported", {"English", "Français"}));
    EXPECT_TRUE(warned(pane->languagesStatus));
    EXPECT_TRUE(pane->downloadButton->isHidden());

    make({{"output_language", "de"}, {"spoken_language", "en"}}, service());
    checks.back()(Status::installed);
    EXPECT_EQ(text(pane->languagesStatus),
              L10n::localized("dictation.settings.translation.languages.installed", {"English", "Deutsch"}));
    EXPECT_TRUE(pane->downloadButton->isHidden());
}

// A 1.1 GB download is the user's to start: choosing a pair that needs the model offers it, and the
// line says what it is for.
TEST_F(TranslationPaneTest, APairThatNeedsTheModelOffersItsDownloadWithoutStartingIt) {
    model = Model::notDownloaded;
    make({{"output_language", "de"}, {"spoken_language", "en"}}, service());
    choose(pane->languagePopUp, 7);  // fr
    EXPECT_EQ(domain.stored()["output_language"], "fr");
    checks.back()(Status::needsDownload);
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(text(pane->languagesStatus),
              L10n::localized("dictation.settings.translation.languages.needsDownload", {"English", "Français"}) + "\n" +
                  L10n::localized("dictation.settings.translation.languages.model", {"1.1 GB"}));
    EXPECT_TRUE(warned(pane->languagesStatus));
    EXPECT_FALSE(pane->downloadButton->isHidden());
    EXPECT_EQ(pane->downloadButton->text().toStdString(), "Download (1.1 GB)");

    // Part of the file left by a stopped download: still offered, to be finished.
    model = Model::downloading;
    pane->loadValues(settingsForPanes());
    checks.back()(Status::needsDownload);
    EXPECT_FALSE(pane->downloadButton->isHidden());
    EXPECT_EQ(downloads, 0);
}

// The row that offers the model, drawn in light and in dark: the line read back whole and readable
// on its card, the button's title not cut.
TEST_F(TranslationPaneTest, TheModelsRowReadsWholeInLightAndDark) {
    model = Model::notDownloaded;
    for (AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        SCOPED_TRACE(std::string(rawValue(look)));
        AppAppearanceApply::apply(look);
        make({{"output_language", "fr"}, {"spoken_language", "ja"}}, service());
        checks.back()(Status::needsDownload);
        QWidget* window = pane->view();
        window->resize(891, 900);
        window->show();
        QCoreApplication::processEvents();
        for (QLabel* line : {pane->languagesStatus, pane->status}) {
            EXPECT_TRUE(line->isVisible()) << text(line);
            EXPECT_TRUE(line->wordWrap()) << text(line);
            EXPECT_GE(line->height(), line->heightForWidth(line->width())) << text(line);
            EXPECT_GE(contrast(line->palette().color(QPalette::WindowText), ground(line, window)), 4.5) << text(line);
        }
        EXPECT_NE(text(pane->languagesStatus).find("1.1 GB"), std::string::npos);
        EXPECT_TRUE(pane->downloadButton->isVisible());
        EXPECT_GE(pane->downloadButton->width(), pane->downloadButton->sizeHint().width());
        window->hide();
    }
    AppAppearanceApply::apply(AppAppearance::system);
}

// The model's download from the test's server, its file where "local_model" points.
class TranslationDownloadTest : public TranslationPaneTest {
public:
    test::ScopedEnv home{"HOME", (domain.dir() / "home").string()};
    test::ModelServer server{domain.dir().path()};
    std::string bytes = test::randomBytes(300'000, 5);
    std::string query;
    fs::path served = server.folder / ModelStore::languageModel().filename;

    TranslationDownloadTest() {
        test::put(served, bytes);
        makeDownload = [this](const Config& config) {
            ++downloads;
            ModelAsset asset = ModelStore::languageModelDownload(config);
            asset.url = server.url(asset.filename + query);
            asset.expectedBytes = asset.minimumBytes = int64_t(bytes.size());
            return ModelDownload::make(asset, main, [](const fs::path&) { return std::optional<int64_t>(1LL << 40); });
        };
        modelNow = [this] {
            return ModelStore::isComplete(file(), int64_t(bytes.size())) ? Model::available : Model::notDownloaded;
        };
    }
    fs::path file() const { return domain.dir() / "home/.cache/varnoli/models" / ModelStore::languageModel().filename; }
    bool settled() {
        return main.runUntil([&] { return pane->download && !pane->download->running(); }, std::chrono::seconds(20));
    }
    std::string button() const { return pane->downloadButton->text().toStdString(); }
};

TEST_F(TranslationDownloadTest, TheModelDownloadsWithProgressAndResumesAfterACancel) {
    query = "?stall=100000";
    make({{"output_language", "fr"}, {"spoken_language", "en"}}, service());
    checks.back()(Status::needsDownload);
    pane->downloadButton->click();
    EXPECT_EQ(button(), "Cancel");
    EXPECT_EQ(text(pane->status), L10n::localized("dictation.settings.translation.model.downloading"));
    ASSERT_TRUE(main.runUntil([&] { return pane->download->receivedBytes >= 100'000; }, std::chrono::seconds(20)));
    EXPECT_EQ(text(pane->languagesStatus), L10n::localized("dictation.settings.translation.languages.progress", {"0.0 GB", "0.0 GB"}));
    pane->downloadButton->click();  // cancels, keeping what arrived
    ASSERT_TRUE(settled());
    checks.back()(Status::needsDownload);
    EXPECT_EQ(button(), "Download (1.1 GB)");
    EXPECT_FALSE(fs::exists(file()));

    pane->downloadButton->click();  // resumes from what arrived
    ASSERT_TRUE(settled());
    EXPECT_EQ(test::readFile(file()), bytes);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(text(pane->status), L10n::localized("dictation.common.availableOnThisMac"));
    checks.back()(Status::installed);
    EXPECT_EQ(text(pane->languagesStatus),
              L10n::localized("dictation.settings.translation.languages.installed", {"English", "Français"}));
    EXPECT_TRUE(pane->downloadButton->isHidden());
}

// A failed download says why and offers to try again. "local_model" named a file of the user's that
// is not there: the model comes to the models folder and the setting follows it.
TEST_F(TranslationDownloadTest, AFailedDownloadSaysWhyAndOffersToTryAgain) {
    fs::remove(served);  // the server answers 404
    const std::string missing = (domain.dir() / "mine.gguf").string();
    make({{"output_language", "fr"}, {"spoken_language", "en"}, {"local_model", missing}}, service());
    checks.back()(Status::needsDownload);
    pane->downloadButton->click();
    ASSERT_TRUE(settled());
    checks.back()(Status::needsDownload);
    ASSERT_EQ(pane->download->phase.kind, ModelDownload::Phase::Kind::failed);
    EXPECT_EQ(text(pane->languagesStatus), pane->download->phase.failure);
    EXPECT_FALSE(pane->download->phase.failure.empty());
    EXPECT_TRUE(warned(pane->languagesStatus));
    EXPECT_EQ(button(), L10n::localized("dictation.setupAssistant.button.retry"));
    EXPECT_EQ(text(pane->status), L10n::localized("dictation.settings.translation.model.notDownloaded"));

    test::put(served, bytes);
    pane->downloadButton->click();
    ASSERT_TRUE(settled());
    EXPECT_EQ(test::readFile(file()), bytes);
    EXPECT_EQ(domain.stored()["local_model"], file().string());
}

TEST_F(TranslationPaneTest, TheSameLanguageIsNeitherCheckedNorTranslated) {
    L10n::apply(AppLanguage::en);
    make({{"spoken_language", "ja"}}, service());
    EXPECT_TRUE(checks.empty());
    // A sentence of its own, not the lower-case reason that other messages take in.
    EXPECT_EQ(text(pane->languagesStatus), "The spoken language and the output language are the same, so nothing is translated.");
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

// Without a translation of its own, the test goes through the on-device model, and a model that is
// not there is what the test line says.
TEST_F(TranslationPaneTest, TheTestTranslatesThroughTheOnDeviceModel) {
    auto scripted = std::make_shared<ScriptedLanguageModel>();
    scripted->script->answers.push_back(LanguageModelAnswer(std::string("Pourriez-vous prévoir un moment demain ?")));
    AppleModelClient::useModel(scripted);
    SettingsTranslationTab::Service s = service();
    s.translate = {};
    make({{"spoken_language", "en"}, {"output_language", "fr"}}, s);
    pane->handleTest();
    EXPECT_EQ(testLine(), "\u2713 Pourriez-vous prévoir un moment demain ?");
    EXPECT_EQ(scripted->script->prompts, std::vector<std::string>{SettingsTranslationTab::sampleSentence("en")});

    scripted->script->availability = Model::notDownloaded;
    pane->handleTest();
    EXPECT_EQ(testLine(), "\u2717 " + L10n::localized("dictation.error.translation.failed",
                                                     {L10n::localized("dictation.error.translation.model.notDownloaded")}));
    AppleModelClient::useModel(nullptr);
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
