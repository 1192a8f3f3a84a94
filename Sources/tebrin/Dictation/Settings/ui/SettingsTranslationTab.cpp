// The translation pane: its cards, the output language and where translation runs, the on-device
// model's state, the pair's line with the model's download, the test translation and the
// translation prompt's file.
#include "tebrin/Dictation/Settings/ui/SettingsTranslationTab.h"

#include "Platform/MainQueue.h"
#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Dictation/Keys/HotkeyHolder.h"
#include "tebrin/Dictation/Recognition/ModelDownload.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Settings/ui/SettingsDictationPane.h"
#include "tebrin/Dictation/Settings/ui/EmbeddedKeys.h"
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"
#include "tebrin/Dictation/Translation/SystemTranslationClient.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/DefaultResources.h"
#include "tebrin/Settings/DictationFiles.h"
#include "tebrin/Settings/Readback.h"
#include "tebrin/Settings/SettingsPanes.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>

namespace varnoli {
namespace {

void showTranslationLine(QLabel* label, const QString& text, bool warning) {
    label->setText(text);
    setCaptionColour(*label, warning);
}

QLabel* plainCaption() {
    QLabel* label = SettingsUI::caption({});
    label->setTextFormat(Qt::PlainText);  // names and service answers are outside text
    return label;
}

}  // namespace

SettingsTranslationTab::Service SettingsTranslationTab::systemService(MainQueue& main) {
    Service service;
    service.model = [] { return AppleModelClient::model()->availability(); };
    service.failureReason = [] { return AppleModelClient::model()->failureReason(); };
    service.cached = [](const std::string& source, const std::string& target) {
        return TranslationLanguages::cached(source, target);
    };
    service.check = [&main](const std::string& source, const std::string& target,
                            std::function<void(std::optional<Status>)> answer) {
        TranslationLanguages::check(source, target, main, std::move(answer));
    };
    service.makeDownload = [&main](const Config& config) {
        return ModelDownload::make(ModelStore::languageModelDownload(config), main);
    };
    return service;
}

SettingsTranslationTab::SettingsTranslationTab(bool showsKey, std::optional<Service> service, TrailingDebounce::Wait wait)
    : reset_(std::make_shared<SettingsTranslationReset>()),
      promptSaveWork_(std::make_unique<TrailingDebounce>(0.6, wait ? std::move(wait) : SettingsUI::mainLoopWait())),
      self_(std::make_shared<SettingsTranslationTab*>(this)) {
    if (!service) {
        ownQueue_ = makeQtMainQueue();
        service = systemService(*ownQueue_);
    }
    service_ = std::move(*service);
    reset_->onSaveFailed = weakly([](SettingsTranslationTab& pane) {
        if (pane.onSaveFailed) pane.onSaveFailed();
    });
    if (showsKey) keys = makeEmbeddedKeys(self_);
    makeControls();
    view_ = build();
    if (BrindlexSession* account = VarnoliServerAccountRegistry::current())
        accountObserver_ = account->didChange.observe(weakly([](SettingsTranslationTab& pane) { pane.accountDidChange(); }));
}

SettingsTranslationTab::~SettingsTranslationTab() {
    self_.reset();
    accountObserver_.cancel();
    delete view_.data();
}

std::function<void()> SettingsTranslationTab::weakly(std::function<void(SettingsTranslationTab&)> work) {
    return [weak = std::weak_ptr(self_), work = std::move(work)] {
        if (auto self = weak.lock()) work(**self);
    };
}

std::optional<SettingsResetPlan> SettingsTranslationTab::resetPlan() { return varnoli::resetPlan(reset_); }

bool SettingsTranslationTab::save(const std::function<void(Config&)>& change) {
    return savePaneSettings(change, onChange, onSaveFailed);
}

// ---- Controls ----

void SettingsTranslationTab::makeControls() {
    languagePopUp = new QComboBox();
    languagePopUp->setAccessibleName(tx("dictation.settings.translation.outputLanguage"));
    QObject::connect(languagePopUp, QOverload<int>::of(&QComboBox::activated), this,
                     [this](int index) { handleLanguageChoice(index); });
    languageEcho = plainCaption();
    whereServerPopUp = new QComboBox();
    whereServerPopUp->setAccessibleName(tx("dictation.settings.translation.where"));
    whereServerPopUp->addItem(tx("dictation.settings.server.name"));
    whereServerPopUp->addItem(tx("dictation.settings.translation.where.thisMac"));
    QObject::connect(whereServerPopUp, QOverload<int>::of(&QComboBox::activated), this,
                     [this](int index) { handleWhereServer(index); });
    backendNotice = plainCaption();
    languagesStatus = plainCaption();
    status = plainCaption();
    testResult = plainCaption();
    testResult->hide();
    downloadButton = SettingsUI::button(tx("dictation.settings.translation.languages.download"), [this] { handleDownload(); });
    downloadButton->hide();
    testButton = SettingsUI::button(tx("dictation.common.test"), [this] { handleTest(); });
    promptView = SettingsUI::textEditor(120);
    promptView->setAccessibleName("translate-prompt.txt");  // the file it edits
    QObject::connect(promptView, &QPlainTextEdit::textChanged, this, [this] {
        promptSaveWork_->schedule(weakly([](SettingsTranslationTab& pane) { pane.savePrompt(); }));
    });
    promptView->installEventFilter(this);
}

QWidget* SettingsTranslationTab::build() {
    std::vector<SettingsCards::FormRow> output{
        {tx("dictation.settings.translation.outputLanguage"),
         {languagePopUp, languageEcho, SettingsUI::caption(tx("dictation.settings.translation.outputLanguage.hint"))}}};
    if (keys)
        if (auto controls = keys->paneRowControls(HotkeyHolder::of(RecordSlot::translate)))
            output.push_back({tx("dictation.settings.translation.key"), *controls});
    whereServerRows = SettingsCards::card({{tx("dictation.settings.translation.where"),
                                            {whereServerPopUp, SettingsUI::caption(tx("dictation.settings.translation.where.caption"))}}});
    translationRows = SettingsCards::card({
        {tx("dictation.settings.translation.languages"), {downloadButton, languagesStatus}},
        {tx("dictation.settings.tab.translation"),
         {testButton, backendNotice, status, testResult, SettingsUI::caption(tx("dictation.settings.translation.system.hint")),
          SettingsUI::caption(tx("dictation.settings.translation.failure.hint"))}},
    });
    return SettingsUI::pane({SettingsCards::card(output), whereServerRows, translationRows, makePromptGroup()});
}

// The prompt of the dictation service's translation, kept in translate-prompt.txt.
QWidget* SettingsTranslationTab::makePromptGroup() {
    QPushButton* resetButton = SettingsUI::button(tx("dictation.settings.prompt.resetToDefault"), [this] { handleResetPrompt(); });
    QWidget* editor = SettingsCards::column(
        {promptView,
         SettingsUI::horizontal({resetButton, SettingsUI::caption(tx("dictation.settings.translation.prompt.hint",
                                                                     {std::string("{{output_language}}")}))},
                                8)},
        8);
    promptGroup = new SettingsDisclosureGroup(tx("dictation.settings.translation.showPrompt"), editor, false);
    promptGroup->onExpandedChanged = [this](bool) {
        if (onLayoutChanged) onLayoutChanged();
    };
    return promptGroup;
}

// ---- Loading ----

void SettingsTranslationTab::loadValues(const Config& config) {
    BrindlexSession* account = VarnoliServerAccountRegistry::current();
    offersServer = !config.varnoliServerDisabled && account && account->isSignedIn();
    serverTranslation = config.serverTranslation;
    whereServerRows->setVisible(offersServer);
    whereServerPopUp->setCurrentIndex(serverTranslation ? 0 : 1);
    translationRows->setVisible(!(offersServer && serverTranslation));
    loadLanguageChoices(config);
    testResult->clear();
    testResult->hide();
    fillPrompt();
    updateStatus(config);
    updateLanguages(config);
    if (keys) keys->loadValues(config);
    if (onLayoutChanged) onLayoutChanged();
}

void SettingsTranslationTab::paneDidShow() { loadValues(settingsForPanes()); }

void SettingsTranslationTab::accountDidChange() { loadValues(settingsForPanes()); }

void SettingsTranslationTab::loadLanguageChoices(const Config& config) {
    languagePopUp->clear();
    languageChoices.clear();
    languagePopUp->addItem(tx("dictation.settings.translation.sameAsSpoken"));
    languagePopUp->insertSeparator(languagePopUp->count());
    languageChoices = {"", ""};
    // Only what the on-device model translates is offered: another language would be refused
    // by every dictation in translate mode.
    for (const Config::SpokenLanguage& row : Config::spokenLanguages()) {
        if (row.code == "auto" || !TranslationLanguages::modelLanguageName(row.code)) continue;
        languagePopUp->addItem(QString::fromStdString(row.title + " (" + row.code + ")"));
        languageChoices.push_back(row.code);
    }
    const std::string current = trimmed(config.outputLanguage);
    int selected = 0;
    if (!current.empty()) {
        selected = -1;
        for (size_t i = 0; i < languageChoices.size() && selected < 0; ++i)
            if (!languageChoices[i].empty() && lowercasedASCII(languageChoices[i]) == lowercasedASCII(current))
                selected = int(i);
        if (selected < 0) {
            languagePopUp->insertSeparator(languagePopUp->count());
            languageChoices.push_back("");
            languagePopUp->addItem(tx("dictation.common.other", {current}));
            languageChoices.push_back(current);
            selected = languagePopUp->count() - 1;
        }
    }
    languagePopUp->setCurrentIndex(selected);
    updateLanguageEcho(config);
}

void SettingsTranslationTab::updateLanguageEcho(const Config& config) {
    if (!trimmed(config.outputLanguage).empty()) {
        languageEcho->clear();
        languageEcho->hide();
        return;
    }
    languageEcho->setText(tx("dictation.settings.translation.sameAsSpoken.hint",
                             {Config::languageName(Config::resolvedOutputLanguage(config))}));
    languageEcho->show();
}

void SettingsTranslationTab::updateStatus(const Config& config) {
    const LanguageModelAvailability model = service_.model ? service_.model() : LanguageModelAvailability::other;
    const std::string source = config.spokenLanguage, target = Config::resolvedOutputLanguage(config);
    backendNotice->setText(tx("dictation.settings.translation.system.backend", {Config::languageName(target)}));
    // What translates here is named only while it can; otherwise the status line says why not, once.
    // With no output language of its own nothing is translated, and a pair the model never
    // translates is said by the languages line alone: "available" beside it would contradict it.
    const bool pairOffered = TranslationLanguages::modelTranslates(source, target);
    backendNotice->setVisible(model == LanguageModelAvailability::available && pairOffered &&
                              !SystemTranslationClient::isSameLanguage(source, target));
    status->setVisible(model != LanguageModelAvailability::available || pairOffered);
    if (downloading || model == LanguageModelAvailability::downloading)
        return showTranslationLine(status, tx("dictation.settings.translation.model.downloading"), false);
    switch (model) {
    case LanguageModelAvailability::available: return showTranslationLine(status, tx("dictation.common.availableOnThisMac"), false);
    case LanguageModelAvailability::notDownloaded:
        return showTranslationLine(status, tx("dictation.settings.translation.model.notDownloaded"), true);
    case LanguageModelAvailability::failedToLoad:
        return showTranslationLine(
            status, tx("dictation.settings.translation.model.failedToLoad", {service_.failureReason ? service_.failureReason() : ""}), true);
    case LanguageModelAvailability::unsupported:
        return showTranslationLine(status, tx("dictation.settings.translation.model.unsupported"), true);
    case LanguageModelAvailability::downloading:
    case LanguageModelAvailability::other: break;
    }
    showTranslationLine(status, tx("dictation.settings.translation.model.unavailable"), true);
}

// ---- The pair and the model's download ----

void SettingsTranslationTab::updateLanguages(const Config& config) {
    if (downloading) return;
    const std::string source = config.spokenLanguage, target = Config::resolvedOutputLanguage(config);
    if (SystemTranslationClient::isSameLanguage(source, target)) {
        showLanguages(std::nullopt, config, false);
        return;
    }
    showLanguages(service_.cached ? service_.cached(source, target) : std::nullopt, config, true);
    const int look = ++languagesLook;
    if (!service_.check) return;
    service_.check(source, target, [weak = std::weak_ptr(self_), look, config](std::optional<Status> answer) {
        auto self = weak.lock();
        if (!self) return;
        SettingsTranslationTab& pane = **self;
        if (pane.languagesLook != look || pane.downloading) return;  // a newer check, or a download, took over
        pane.showLanguages(answer, config, false);
    });
}

void SettingsTranslationTab::showLanguages(std::optional<Status> pair, const Config& config, bool checking) {
    downloadButton->hide();
    languagesStatus->show();
    const std::string source = config.spokenLanguage, target = Config::resolvedOutputLanguage(config);
    const std::vector<FormatArg> names{Config::languageName(source), Config::languageName(target)};
    if (SystemTranslationClient::isSameLanguage(source, target))
        return showTranslationLine(languagesStatus, tx("dictation.settings.translation.languages.same"), false);
    if (pair == Status::unsupported)
        return showTranslationLine(languagesStatus, tx("dictation.settings.translation.languages.unsupported", names), true);
    if (!pair)
        return showTranslationLine(languagesStatus, checking ? tx("dictation.settings.translation.languages.checking") : "", false);
    if (pair == Status::installed)
        return showTranslationLine(languagesStatus, tx("dictation.settings.translation.languages.installed", names), false);
    // The model is missing, or only part of it is here: its download is offered (a part a stopped
    // download kept is not a download under way).
    const std::string size = ModelStore::languageModelDownload(config).sizeLabel;
    if (download && download->phase.kind == ModelDownload::Phase::Kind::failed) {
        showTranslationLine(languagesStatus, QString::fromStdString(download->phase.failure), true);
        downloadButton->setText(tx("dictation.setupAssistant.button.retry"));
    } else {
        showTranslationLine(languagesStatus, tx("dictation.settings.translation.languages.needsDownload", names) + "\n" +
                                                 tx("dictation.settings.translation.languages.model", {size}),
                            true);
        downloadButton->setText(tx("dictation.settings.translation.languages.download", {size}));
    }
    downloadButton->setEnabled(true);
    downloadButton->show();
}

void SettingsTranslationTab::startDownload() {
    if (download && download->running()) {
        download->cancel();  // what arrived is kept for the next start
        return;
    }
    if (!service_.makeDownload) return;
    const Config config = Config::reload();
    const ModelAsset asset = ModelStore::languageModelDownload(config);
    if (!download || download->asset.destination() != asset.destination()) {
        download = service_.makeDownload(config);
        download->onProgress = weakly([](SettingsTranslationTab& pane) { pane.renderProgress(); });
        download->onPhaseChange = weakly([](SettingsTranslationTab& pane) {
            if (!pane.downloading || (pane.download && pane.download->running())) return;
            pane.downloading = false;
            pane.useDownloadedModel();
            const Config now = Config::reload();
            pane.updateStatus(now);
            pane.updateLanguages(now);
        });
    }
    downloading = true;
    downloadButton->setText(tx("dictation.common.cancel"));
    downloadButton->setEnabled(true);
    downloadButton->show();
    showTranslationLine(languagesStatus, tx("dictation.settings.translation.languages.downloading"), false);
    updateStatus(config);
    download->start();
}

// A model downloaded to the models folder while "local_model" named a missing file of another
// name becomes the setting, so that the runtime loads what the user just fetched.
void SettingsTranslationTab::useDownloadedModel() {
    if (!download || download->phase.kind != ModelDownload::Phase::Kind::installed) return;
    const std::filesystem::path installed = download->asset.destination();
    if (std::filesystem::path(Paths::expand(Config::reload().localModel)) == installed) return;
    save([path = installed.string()](Config& c) { c.localModel = path; });
}

void SettingsTranslationTab::renderProgress() {
    if (!download || !download->running()) return;
    showTranslationLine(languagesStatus,
                        tx("dictation.settings.translation.languages.progress",
                           {gigabytes(download->receivedBytes).toStdString(),
                            gigabytes(std::max<int64_t>(download->expectedBytes, 1)).toStdString()}),
                        false);
}

// ---- Choices ----

void SettingsTranslationTab::handleLanguageChoice(int index) {
    if (index < 0 || index >= int(languageChoices.size())) return;
    save([value = languageChoices[size_t(index)]](Config& c) { c.outputLanguage = value; });
    const Config config = Config::reload();
    updateLanguageEcho(config);
    updateStatus(config);
    updateLanguages(config);
}

void SettingsTranslationTab::handleWhereServer(int index) {
    if (index < 0 || index > 1) return;
    serverTranslation = index == 0;
    save([on = serverTranslation](Config& c) { c.serverTranslation = on; });
    translationRows->setVisible(!(serverTranslation && offersServer));
    if (onLayoutChanged) onLayoutChanged();
}

// ---- The test ----

std::string SettingsTranslationTab::sampleSentence(const std::string& spokenLanguage) {
    if (lowercasedASCII(Readback::languageTag(spokenLanguage)).starts_with("ja"))
        return "明日の午後、レビューの時間を取ってもらえますか。";
    return "Could you set aside some time for a review tomorrow afternoon?";
}

void SettingsTranslationTab::handleTest() {
    const Config config = Config::reload();
    updateStatus(config);
    const std::string sentence = sampleSentence(config.spokenLanguage);
    if (SystemTranslationClient::isSameLanguage(config.spokenLanguage, Config::resolvedOutputLanguage(config))) {
        showTranslationLine(testResult, tx("dictation.settings.translation.sameLanguage.warning"), true);
        testResult->show();
        return;
    }
    testButton->setEnabled(false);
    showTranslationLine(testResult, tx("dictation.common.testing"), false);
    testResult->show();
    auto result = std::make_shared<Translator::Result>();
    auto needsDownload = [cached = service_.cached](const std::string& source, const std::string& target) {
        return cached && cached(source, target) == Status::needsDownload;
    };
    QThread* worker = QThread::create([sentence, config, result, use = service_.translate, needsDownload] {
        *result = Translator::translateOrFallback(sentence, config, nullptr, use, needsDownload);
    });
    // The button and the caption take the result only while the pane is there.
    connect(worker, &QThread::finished, this, [this, result] {
        testButton->setEnabled(true);
        if (result->failure)
            showTranslationLine(testResult, QString::fromUtf8("\u2717 ") + QString::fromStdString(result->failure->shown), true);
        else
            showTranslationLine(testResult, QString::fromUtf8("\u2713 ") + QString::fromStdString(result->text), false);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// ---- The translation prompt ----

void SettingsTranslationTab::fillPrompt() {
    // Text typed in the last moments is written before the editor is filled again, so a reload
    // (an account change, the window shown again) never drops it.
    promptSaveWork_->runNow();
    const std::string prompt = DictationFiles::readPrompt(Paths::dictationDir() / "translate-prompt.txt");
    const QSignalBlocker quiet(promptView);
    promptView->setPlainText(QString::fromStdString(prompt));
}

void SettingsTranslationTab::savePrompt() {
    promptSaveWork_->cancel();
    if (DictationFiles::writeText(promptView->toPlainText().toStdString(), Paths::dictationDir() / "translate-prompt.txt")) {
        if (onSaveFailed) onSaveFailed();
        return;
    }
    if (onChange) onChange();
}

void SettingsTranslationTab::handleResetPrompt() {
    {
        const QSignalBlocker quiet(promptView);
        promptView->setPlainText(QString::fromStdString(DefaultResources::translatePromptTemplate()));
    }
    savePrompt();
}

bool SettingsTranslationTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == promptView && event->type() == QEvent::FocusOut && promptSaveWork_->hasPending()) savePrompt();
    return QObject::eventFilter(watched, event);
}

void SettingsTranslationTab::endEditing() {
    promptSaveWork_->runNow();
    if (keys) keys->endEditing();
}

}  // namespace varnoli
