// The model step: the files to offer, their rows, the ring, the background start of the required
// download, the download-all queue, a file of the user's in place of a download, the whisper-cli
// check, and the way out of the dictation service when a practice through it fails.
#include "tebrin/SetupAssistant/ui/OnboardingWindowController.h"

#include "Platform/XdgDirs.h"
#include "tebrin/Dictation/Brindlex/BrindlexSession.h"
#include "tebrin/Dictation/Recognition/ModelDownload.h"
#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Dictation/Setup/ModelFileCheck.h"
#include "tebrin/Dictation/Setup/SetupModelFile.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Settings/DictationFiles.h"
#include "tebrin/SetupAssistant/DownloadQueue.h"
#include "tebrin/SetupAssistant/ui/DownloadRingView.h"
#include "tebrin/SetupAssistant/ui/FittingLabel.h"
#include "tebrin/SetupAssistant/ui/ModelDownloadRow.h"
#include "tebrin/SetupAssistant/ui/OnboardingCards.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/SetupServerTroubleNotice.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace varnoli {
namespace {

// Builds the model page from a list of offered files and keeps its rows, ring, notes and buttons
// in step with downloads and settings. The offered list ties each file to the setting that names
// it, and that setting later tells which rows and which config field a chosen file belongs to.
// Downloads go one at a time: while one runs, the rows are blocked, and the queue moves on when it
// is called again. A chosen file is checked first and reaches the config only if it is accepted
// and no download has started for it meanwhile.
QString modelText(std::string_view key, const std::vector<FormatArg>& args = {}) {
    return QString::fromStdString(L10n::localized(key, args));
}

FittingLabel* modelNote(const DynamicColor& color, int width) {
    return OnboardingWindowController::noteLabel(12, color, width, 6, Qt::AlignLeft);
}

// The list's scroller: a thin thumb beside the rows, only while they overflow, with no track of
// its own over the page.
class ListScrollBar : public QScrollBar {
public:
    ListScrollBar() : QScrollBar(Qt::Vertical) { restyle(); }

protected:
    void changeEvent(QEvent* event) override {
        QScrollBar::changeEvent(event);
        // A change of parent counts as well, because the thumb's colour is taken from the parent.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) restyle();
    }

private:
    void restyle() {
        // The look is read off the page around the bar: the bar's own palette is the style sheet's,
        // and reading it back would flip the colour at each change it makes.
        const QWidget& page = parentWidget() ? *parentWidget() : *this;
        const QString thumb = OnboardingColor::tertiary().resolve(page).name(QColor::HexRgb);
        const QString sheet = QStringLiteral(
                                  "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; border: none; }"
                                  "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; margin: 0 1px; }"
                                  "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                                  "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                                  .arg(thumb);
        // Setting a style sheet can itself raise a palette change, which leads back here;
        // comparing first ends that circle.
        if (styleSheet() != sheet) setStyleSheet(sheet);
    }
};

QWidget* column(QWidget* parent) {
    auto* stack = new QWidget(parent);
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return stack;
}

// Deletes the layout items, which takeAt hands over, but only detaches the widgets: the rows, the
// button and the summary are put back by fillRowStacks. Detaching also hides a widget until it has
// a shown parent again.
void clearColumn(QWidget* stack) {
    QLayout* layout = stack->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->setParent(nullptr);
        delete item;
    }
}

}  // namespace

// The transcription model comes first, and the preview check relies on that through front(). The
// second member is the setting that names the file; the voice detection model has none, so it is
// null there.
std::vector<OnboardingWindowController::OfferedModel> OnboardingWindowController::offeredModels(const Config& config) {
    if (resolveRecognitionBackend(config) == "apple") return {};
    std::vector<OfferedModel> offered{{ModelStore::transcriptionModel(config), &Config::whisperModel}};
    // The small model as the transcription model is the preview's file too: one row for one file.
    const ModelAsset preview = ModelStore::previewModel(config);
    // Compares where the files are stored, not their titles, as two settings can lead to one file
    // on disk.
    if (preview.destination() != offered.front().asset.destination()) offered.push_back({preview, &Config::previewModel});
    offered.push_back({ModelStore::vad(), nullptr});
    // Formatting, voice edit and translation on this computer run on it; dictation does not need it.
    offered.push_back({ModelStore::chosenLanguageModel(config), &Config::localModel});
    return offered;
}

std::vector<ModelAsset> OnboardingWindowController::modelAssets(const Config& config) {
    std::vector<ModelAsset> assets;
    for (const OfferedModel& model : offeredModels(config)) assets.push_back(model.asset);
    return assets;
}

// Gives null when there are no rows, as with the "apple" backend, so callers have to test the
// result.
ModelDownloadRow* OnboardingWindowController::requiredRow() const {
    for (const auto& row : rows_)
        if (row->asset.required) return row.get();
    return nullptr;
}

bool OnboardingWindowController::anyRowRunning() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const auto& row) { return row->running(); });
}

// Creates the widgets mostly without their changing texts, which applyModels, refreshWhisperCLI
// and updateModelSummaries fill in later. Those methods test for the widgets and can therefore run
// before this page exists.
OnboardingPageView* OnboardingWindowController::modelsPage() {
    ring_ = new DownloadRingView;
    ring_->setObjectName(QStringLiteral("setupAssistant.model.ring"));
    modelsTitle_ = titleLabel();
    modelsLead_ = leadLabel();
    OnboardingPageView* view = page(ring_, modelsTitle_, modelsLead_, std::nullopt);
    appleUnsupportedNote_ = modelNote(WizardStyle::secondary(), 560);
    whisperCLIStatus_ = modelNote(OnboardingColor::warn(), 560);
    whisperCLIStatus_->setObjectName(QStringLiteral("setupAssistant.model.engine"));
    modelsNote_ = modelNote(WizardStyle::secondary(), 560);
    modelsSummary_ = modelNote(WizardStyle::secondary(), 200);
    modelsSummary_->setObjectName(QStringLiteral("setupAssistant.model.summary"));
    downloadAllButton_ = new PillButton(modelText("dictation.setupAssistant.button.downloadAll"), PillButton::Style::secondary,
                                        28, weakly([](auto& c) { c.handleDownloadAll(); }));
    downloadAllButton_->setObjectName(QStringLiteral("setupAssistant.model.downloadAll"));
    downloadAllButton_->setAccessibleName(modelText("dictation.setupAssistant.button.downloadAll"));
    optionalToggle_ = new OnboardingLink(modelText("dictation.setupAssistant.model.optionalShow"), OnboardingColor::secondary(),
                                         12.5, true, weakly([](auto& c) { c.handleShowOptionalModels(); }));
    optionalToggle_->setObjectName(QStringLiteral("setupAssistant.model.optionalShow"));
    optionalToggle_->setAccessibleName(modelText("dictation.setupAssistant.model.optionalShow"));

    auto* document = new QWidget;
    QWidget* stack = column(document);
    requiredRowsStack_ = column(stack);
    optionalRowsStack_ = column(stack);
    // Stays closed until the user asks for the optional models through the link above it.
    optionalRowsStack_->hide();
    for (QWidget* part : std::initializer_list<QWidget*>{appleUnsupportedNote_, requiredRowsStack_, whisperCLIStatus_,
                                                         optionalToggle_, optionalRowsStack_, modelsNote_})
        stack->layout()->addWidget(part);
    auto* documentLayout = new QVBoxLayout(document);
    documentLayout->setContentsMargins(10, 0, 0, 6);
    documentLayout->addWidget(stack);
    // No background and no frame: the rows sit on the page itself.
    auto* scroll = new QScrollArea(view);
    scroll->setObjectName(QStringLiteral("setupAssistant.model.list"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBar(new ListScrollBar);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setWidget(document);
    document->setAutoFillBackground(false);  // which setWidget turned on
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setFixedSize(580, 206);
    // Half the list's width of 580 is 290, which centres it: a content width of 700 would give x =
    // 60, leaving 60 on either side.
    scroll->move(contentWidth / 2 - 290, int(view->shift) + 290);
    // Has to come last, since it needs both stacks, the toggle, the download button and the
    // summary.
    fillRowStacks();
    return view;
}

// Can be called again whenever rows_ has changed: it empties both stacks and lays out the current
// rows. Before the page is built it does nothing.
void OnboardingWindowController::fillRowStacks() {
    if (!requiredRowsStack_ || !optionalRowsStack_) return;
    clearColumn(requiredRowsStack_);
    clearColumn(optionalRowsStack_);
    // A new head line is made on each filling; adding the button and the summary to it moves them
    // over from the former one.
    auto* head = new QWidget;
    auto* line = new QHBoxLayout(head);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(downloadAllButton_);
    line->addWidget(modelsSummary_);
    line->addStretch();
    optionalRowsStack_->layout()->addWidget(head);
    bool anyOptional = false;
    for (const auto& row : rows_) {
        (row->asset.required ? requiredRowsStack_ : optionalRowsStack_)->layout()->addWidget(row->view());
        anyOptional = anyOptional || !row->asset.required;
    }
    // With no optional row there is nothing to unfold, so the link goes away too.
    optionalToggle_->setVisible(anyOptional);
}

// Brings the page in line with facts_ and the required row; it can run as often as progress
// arrives, since it only sets what is shown and starts nothing.
void OnboardingWindowController::applyModels() {
    if (!modelsTitle_) return;
    const bool installed = facts_.modelInstalled;
    ModelDownloadRow* required = requiredRow();
    modelsTitle_->setText(modelText(installed ? "dictation.setupAssistant.model.title.ready" : "dictation.setupAssistant.model.title"));
    // Without a required row the lead falls back to an empty title or to a fixed size text, so a
    // missing row does no harm here.
    modelsLead_->setText(installed ? modelText("dictation.setupAssistant.model.lead.ready", {required ? required->asset.title : ""})
                                   : modelText("dictation.setupAssistant.model.lead2",
                                               {required ? required->asset.sizeLabel : std::string("1.6 GB")}));
    // Going on while it downloads is said only while a download runs: after a failure there is
    // nothing to wait for, and Continue stays off.
    const bool downloading = !installed && facts_.modelDownloading;
    modelsNote_->setText(downloading ? modelText("dictation.setupAssistant.model.note") : QString());
    modelsNote_->setVisible(downloading);
    // With no required row the ring is compared with its own fraction, so that value stays as it
    // is.
    const double fraction = required ? required->fraction() : ring_->fraction;
    // A failed required download leaves the ring's middle empty until it starts again.
    const bool failed = required && !required->running() && required->download().phase.kind == ModelDownload::Phase::Kind::failed;
    const QString failure = failed ? QString::fromStdString(required->download().phase.failure) : QString();
    // Progress calls come often, and the ring is drawn again only when one of its three values
    // differs.
    if (ring_->isInstalled != installed || ring_->fraction != fraction || ring_->failure != failure) {
        ring_->isInstalled = installed;
        ring_->fraction = fraction;
        ring_->failure = failure;
        ring_->render();
    }
    // The platform's own recogniser is never available here, so no note says it is too old.
    appleUnsupportedNote_->setText(QString());
    appleUnsupportedNote_->hide();
}

// Keeps whisperCLIReady_ up to date even before the page exists; only the note depends on the
// label. The platform's recogniser needs no whisper-cli, so the answer is then yes without a
// search.
void OnboardingWindowController::refreshWhisperCLI() {
    if (usesAppleRecognition_) {
        whisperCLIReady_ = true;
        if (whisperCLIStatus_) whisperCLIStatus_->hide();
        return;
    }
    // Looks it up afresh on each call, so a whisper-cli installed while the assistant is open is
    // found at the next one.
    whisperCLIReady_ = DictationFiles::resolveWhisperCLI(Config::reload()).has_value();
    if (!whisperCLIStatus_) return;
    whisperCLIStatus_->setText(whisperCLIReady_ ? QString() : modelText("dictation.setupAssistant.model.engineMissing"));
    whisperCLIStatus_->setVisible(!whisperCLIReady_);
}

// Uses two counts: the missing files of all rows decide about the download button, while the text
// counts the optional rows only.
void OnboardingWindowController::updateModelSummaries() {
    int missing = 0;
    for (const auto& row : rows_) missing += row->installed() ? 0 : 1;
    const bool busy = anyRowRunning();
    // Off while any row downloads, and off when nothing is missing.
    if (downloadAllButton_) downloadAllButton_->setEnabled(!busy && missing > 0);
    // One running download blocks all rows at once; setBlocked is called only where the state
    // really changes.
    for (const auto& row : rows_)
        if (row->isBlocked != busy) row->setBlocked(busy);
    if (!modelsSummary_) return;
    // The summary stands beside the optional models' heading: it counts those alone.
    int total = 0, optionalMissing = 0;
    for (const auto& row : rows_) {
        if (row->asset.required) continue;
        ++total;
        optionalMissing += row->installed() ? 0 : 1;
    }
    // "Some of several" is the one count that needs no one-form: none and all read apart.
    const std::string of = std::to_string(total);
    // The empty case is tested first because 0 missing of 0 would also pass as none installed.
    // With three optional models, three missing reads as none installed, one missing as 1 of 3
    // remaining, and none missing as all installed.
    modelsSummary_->setText(total == 0                   ? QString()
                            : optionalMissing == total    ? txCount("dictation.setupAssistant.model.noneInstalled", total, {of})
                            : optionalMissing > 0         ? modelText("dictation.setupAssistant.model.remaining",
                                                                      {std::to_string(optionalMissing), of})
                                                          : txCount("dictation.setupAssistant.model.allInstalled", total, {of}));
}

// May be called repeatedly: an installed file, or any download already running, makes it return
// without starting a second one.
void OnboardingWindowController::startRequiredDownloadIfNeeded() {
    if (usesAppleRecognition_) return;
    ModelDownloadRow* required = requiredRow();
    if (!required || required->installed() || anyRowRunning()) return;
    appLog().log(LogLevel::info, "setup assistant: starting the transcription model download in the background");
    required->download().start();
}

void OnboardingWindowController::handleDownloadAll() {
    downloadAllActive_ = true;
    // Forgets the earlier round, so rows that failed then get another try.
    downloadAllTried_.clear();
    startNextMissingDownload();
}

// One missing row after the other, each tried once a round: a row that fails (offline, no space)
// says why in itself, and the rows after it are still tried, so that each says its own outcome.
void OnboardingWindowController::startNextMissingDownload() {
    while (downloadAllActive_) {
        std::vector<DownloadQueue::RowState> states;
        // Listed in the order of rows_, because the index that comes back is used on rows_.
        for (const auto& row : rows_) states.push_back({row->installed(), row->running(), downloadAllTried_.contains(row.get())});
        const DownloadQueue::Next next = DownloadQueue::next(states);
        // Leaves the round active, so that the next call carries on from here.
        if (next.kind == DownloadQueue::Next::Kind::wait) return;
        if (next.kind == DownloadQueue::Next::Kind::finished) {
            downloadAllActive_ = false;
            return;
        }
        ModelDownloadRow* row = rows_[size_t(next.index)].get();
        // Marked before the start: a row that fails immediately would otherwise look untried, and
        // the loop could pick it again without end.
        downloadAllTried_.insert(row);
        queuedRow_ = row;
        row->download().start();
        // A download still running ends this call. One that has already stopped, for instance by
        // failing within start(), lets the loop go on to the next row.
        if (row->running()) return;
        queuedRow_ = nullptr;
    }
}

// The setting decides both the title of the question and where the answer is written. When
// chooseFile is set it takes the place of the dialog and gets the same callback.
void OnboardingWindowController::handleChooseModelFile(std::string Config::* setting) {
    const std::string title = L10n::localized(setting == &Config::localModel ? "dictation.setupAssistant.model.chooseLanguageModel"
                                                                             : "dictation.setupAssistant.model.chooseWhisper");
    // The dialog may be answered much later, so the controller is reached through a weak pointer.
    auto chosen = [weak = std::weak_ptr<OnboardingWindowController*>(self_), setting](const std::string& path) {
        if (auto self = weak.lock()) (*self)->modelFileChosen(setting, path);
    };
    if (chooseFile) return chooseFile(title, chosen);
    // Opened, not run: the window's events go on (downloads, the accessibility bus) while it asks.
    auto* dialog = new QFileDialog(window(), QString::fromStdString(title));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Shows hidden entries too, so that files in folders whose names start with a dot can be
    // reached.
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    const std::filesystem::path models = ModelStore::modelsDir();
    std::error_code error;
    // The error_code form does not throw: a models folder that is missing or unreadable simply
    // makes the dialog start in the home folder.
    dialog->setDirectory(QString::fromStdString(std::filesystem::is_directory(models, error) ? models.string() : xdg::homeDir().string()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Sent only when a file is accepted; cancelling leaves rows and config untouched.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) { chosen(path.toStdString()); });
    dialog->open();
}

// Marks the rows as checking, then has the file examined. The work gets copies of the path and the
// kind and nothing of the controller; only the handler of the result goes back to it, if it still
// exists.
void OnboardingWindowController::modelFileChosen(std::string Config::* setting, const std::string& path) {
    // Any setting other than the language model, the preview's included, is checked as a whisper
    // file.
    const auto kind = setting == &Config::localModel ? SetupModelFile::Kind::languageModel : SetupModelFile::Kind::whisper;
    forRowsOf(setting, [](ModelDownloadRow& row) { row.showChecking(); });
    fileCheck(setting).start<std::optional<std::string>>(
        [path, kind] { return SetupModelFile::refusal(path, kind); },
        [weak = std::weak_ptr<OnboardingWindowController*>(self_), setting, path](const std::optional<std::string>& refusal) {
            if (auto self = weak.lock()) (*self)->modelFileChecked(setting, path, refusal);
        });
}

// Keeps one check per setting, made on first use, so choosing a language model does not disturb a
// check of the transcription model. The check lives behind a unique_ptr, so the reference stays
// good when further entries are added.
ModelFileCheck& OnboardingWindowController::fileCheck(std::string Config::* setting) {
    for (auto& [named, check] : fileChecks_)
        if (named == setting) return *check;
    return *fileChecks_.emplace_back(setting, std::make_unique<ModelFileCheck>(*mainQueue)).second;
}

bool OnboardingWindowController::checkingModelFile() const {
    return std::any_of(fileChecks_.begin(), fileChecks_.end(), [](const auto& entry) { return entry.second->checking(); });
}

// rowSettings_ runs parallel to rows_: entry i must be the setting of row i, so the two lists have
// to be filled and cleared together.
void OnboardingWindowController::forRowsOf(std::string Config::* setting, const std::function<void(ModelDownloadRow&)>& act) {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rowSettings_[i] == setting) act(*rows_[i]);
}

// Ends in one of three ways: a running download drops the result, a refusal is shown in the rows
// with the config untouched, and an accepted file is saved as the setting.
void OnboardingWindowController::modelFileChecked(std::string Config::* setting, const std::string& path,
                                                  const std::optional<std::string>& refusal) {
    // A download the user started meanwhile is the row's choice now.
    bool downloading = false;
    forRowsOf(setting, [&downloading](ModelDownloadRow& row) { downloading = downloading || row.running(); });
    if (downloading) return;
    if (refusal) {
        appLog().log(LogLevel::info, "setup assistant: not using the chosen model file " + path + ": " + *refusal);
        forRowsOf(setting, [&refusal](ModelDownloadRow& row) { row.showRefusal(*refusal); });
        return;
    }
    forRowsOf(setting, [](ModelDownloadRow& row) { row.endChecking(); });
    // Reloaded only now, so that settings changed while the file was being checked are not
    // overwritten by an older copy.
    Config config = Config::reload();
    config.*setting = path;
    // After a failed save nobody is told of a change, as the setting on disk did not take the
    // path.
    if (!config.save()) {
        if (onSaveFailed) onSaveFailed();
        return;
    }
    appLog().log(LogLevel::info, "setup assistant: using the model file " + path);
    if (onConfigChanged) onConfigChanged();
    refresh();
}

// The language model fetched to the models folder while the setting named a missing file of
// another name becomes the setting, so that the runtime loads what was just downloaded.
void OnboardingWindowController::languageModelInstalled(const std::filesystem::path& file) {
    Config config = Config::reload();
    // The setting is expanded before comparing, so one that already leads to this file keeps its
    // written form and nothing is saved.
    if (std::filesystem::path(Paths::expand(config.localModel)) == file) return;
    config.localModel = file.string();
    if (!config.save()) {
        if (onSaveFailed) onSaveFailed();
        return;
    }
    if (onConfigChanged) onConfigChanged();
}

void OnboardingWindowController::handleShowOptionalModels() {
    // isHidden tells the stack's own state; isVisible would also be false whenever the window
    // around it is not shown, and the toggle would then only open.
    if (optionalRowsStack_) optionalRowsStack_->setVisible(optionalRowsStack_->isHidden());
}

// The caller owns the notice. Its callbacks reach the controller weakly, so a notice may outlive
// it.
std::unique_ptr<SetupServerTroubleNotice> OnboardingWindowController::makeServerNotice() {
    auto notice = std::make_unique<SetupServerTroubleNotice>(560);
    notice->onUseThisMac = weakly([](auto& c) { c.leaveServerForThisMac(); });
    // The sign-in callback is stored in the notice itself, so it holds a plain pointer; the
    // guarded pointer to the view tells whether that may still be followed.
    SetupServerTroubleNotice* raw = notice.get();
    QPointer<QWidget> alive = notice->view();
    notice->onSignIn = [alive, raw] {
        appLog().log(LogLevel::info, "setup assistant: signing in to Varnoli Server again");
        if (BrindlexSession* account = VarnoliServerAccountRegistry::current()) account->signIn();
        // Tested after signIn() and not before, because the view may have gone during that call.
        if (!alive) return;
        raw->nextLabel().setText(modelText("dictation.setupAssistant.server.signingIn"));
        // Prevents a second sign-in from being started from this notice while the first one is
        // under way.
        raw->signInButton().setEnabled(false);
    };
    notice->onVisibilityChange = [weak = std::weak_ptr<OnboardingWindowController*>(self_)](bool) {
        if (auto self = weak.lock(); self && (*self)->onServerNoticeChanged) (*self)->onServerNoticeChanged();
    };
    return notice;
}

// Takes recognition and formatting off the server in a single save, so the config does not end up
// with only one of them changed.
void OnboardingWindowController::leaveServerForThisMac() {
    Config config = Config::reload();
    // The platform's own recogniser needs a newer system than this desktop has: the recogniser stays.
    config.serverRecognition = false;
    config.serverFormatting = false;
    if (config.save()) {
        appLog().log(LogLevel::info,
                     "setup assistant: left Varnoli Server for this computer (recognition unchanged, formatting off the server)");
        // The notices go away only after the save has succeeded; after a failure they stay, with
        // their way out still offered.
        for (SetupServerTroubleNotice* notice : serverNotices) notice->hide();
        if (onConfigChanged) onConfigChanged();
    } else if (onSaveFailed) {
        onSaveFailed();
    }
    // Runs after success and failure alike, so the page matches the config in either case.
    refresh();
}

// True without an account, when signed out, and also when the account counts as signed in but has
// no stored refresh token.
bool OnboardingWindowController::serverSignInNeeded() {
    BrindlexSession* account = VarnoliServerAccountRegistry::current();
    if (!account || !account->isSignedIn()) return true;
    // Held until the return, so that `stored` cannot be replaced between the test for it and the
    // look at its token by code that takes the same lock.
    std::lock_guard guard(account->lock);
    return !account->stored || !account->stored->refreshToken;
}

}  // namespace varnoli
