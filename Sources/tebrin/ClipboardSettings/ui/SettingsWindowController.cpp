#include "tebrin/ClipboardSettings/ui/SettingsWindowController.h"

#include "AppInfra/Shell/LoginItem.h"
#include "tebrin/ClipboardSettings/ui/IgnoredAppsPane.h"
#include "tebrin/ClipboardSettings/ui/SettingsBasicPage.h"
#include "tebrin/Dictation/Settings/ui/SettingsAppearanceTab.h"
#include "tebrin/Dictation/Recognition/ModelDownload.h"
#include "tebrin/Dictation/Settings/ui/SettingsFormattingTab.h"
#include "tebrin/Dictation/Settings/ui/SettingsDictionaryTab.h"
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"
#include "tebrin/Dictation/Settings/ui/SettingsStickyNotesTab.h"
#include "tebrin/Dictation/Settings/ui/SettingsTranslationTab.h"
#include "tebrin/Dictation/Settings/ui/SettingsVarnoliServerTab.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowControls.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/History.h"
#include "tebrin/Settings/SettingsPanes.h"
#include "tebrin/Dictation/Settings/ui/SettingsGeneralTab.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsFormWidgets.h"
#include "tebrin/Settings/ui/SettingsPaneController.h"
#include "tebrin/Settings/ui/SettingsSidebar.h"
#include "tebrin/Settings/ui/SettingsSymbols.h"
#include "tebrin/Settings/ui/SettingsUI.h"
#include "tebrin/Desktop/ui/ActivationPolicy.h"
#include "tebrin/Desktop/ui/Alerts.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace varnoli {

Config settingsWrite(const std::function<void(Config&)>& change) {
    Config before = Config::current();
    Config next = Config::reload();
    change(next);
    next.save();
    if (appLog().debugEnabled()) {
        std::vector<std::string> items = Config::current().changes(before);
        std::string joined;
        for (const std::string& item : items) joined += (joined.empty() ? "" : ", ") + item;
        appLog().log(LogLevel::debug, "settings saved: " + (items.empty() ? std::string("(no change)") : joined));
    }
    return before;
}

std::optional<SettingsTab> parseSettingsTab(const std::string& name) {
    for (SettingsTab tab : allSettingsTabs) {
        if (name == paneIdentifier(tab)) return tab;
    }
    static const std::map<std::string, SettingsTab> words = {
        {"basic", SettingsTab::basic},          {"general", SettingsTab::general},
        {"shortcuts", SettingsTab::shortcuts},  {"hotkeys", SettingsTab::shortcuts},
        {"appearance", SettingsTab::appearance}, {"history", SettingsTab::history},
        {"storage", SettingsTab::history},      {"privacy", SettingsTab::privacy},
        {"ignore", SettingsTab::privacy},       {"pins", SettingsTab::pins},
        {"ai", SettingsTab::ai},                {"remotePaste", SettingsTab::remotePaste},
        {"dictation", SettingsTab::dictation},  {"dictionary", SettingsTab::dictionary},
        {"formatting", SettingsTab::formatting}, {"translation", SettingsTab::translation},
        {"stickyNotes", SettingsTab::stickyNotes}, {"varnoliServer", SettingsTab::varnoliServer},
    };
    auto it = words.find(name);
    if (it == words.end()) return std::nullopt;
    return it->second;
}

namespace {

// Ends editing and tells the activation policy when the window closes (closing only hides it), and
// ends key recording when another window becomes the active one.
class CloseWatcher final : public QObject {
public:
    CloseWatcher(QObject* parent, std::function<void()> closing, std::function<void()> deactivated)
        : QObject(parent), closing_(std::move(closing)), deactivated_(std::move(deactivated)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) closing_();
        if (event->type() == QEvent::WindowDeactivate) deactivated_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> closing_, deactivated_;
};

constexpr int contentWidth = 891;
constexpr int maximumPaneHeight = 640;

}  // namespace

SettingsWindowController::SettingsWindowController(History& history)
    : history_(history), c_(std::make_unique<Controls>()),
      self_(std::make_shared<SettingsWindowController*>(this)) {
    // Pins changed in the popup, by sync, by an import or through the API appear in the open pane.
    std::weak_ptr<SettingsWindowController*> weak = self_;
    history_.addObserver([weak] {
        QMetaObject::invokeMethod(qApp, [weak] {
            if (auto self = weak.lock(); self && (*self)->c_->pinTable) (*self)->reloadPins();
        }, Qt::QueuedConnection);
    });
}

SettingsWindowController::~SettingsWindowController() {
    self_.reset();
    delete c_->window.data();
}

IgnoredAppsPane& SettingsWindowController::ignoredAppsPane() {
    if (!ignoredAppsPane_) ignoredAppsPane_ = std::make_unique<IgnoredAppsPane>(*this);
    return *ignoredAppsPane_;
}

QWidget* SettingsWindowController::window() const { return c_->window.data(); }

bool SettingsWindowController::sidebarShown() const { return c_->sidebar && !c_->sidebar->isHidden(); }

void SettingsWindowController::show(const std::optional<std::string>& tab, bool advanced) {
    std::optional<SettingsTab> target;
    if (tab) target = parseSettingsTab(*tab);
    showTab(target, advanced);
}

void SettingsWindowController::showTab(std::optional<SettingsTab> tab, bool advanced) {
    if (!tab) {
        const bool basic = !advanced && Config::current().settingsWindowMode == SettingsWindowMode::basic;
        tab = basic ? SettingsTab::basic : SettingsTab::general;
    }
    if (!c_->window) buildWindow();
    reloadPins();
    loadValues();
    QWidget& window = *c_->window;
    ScreenPlacement::placeUnderMouse(window, true);
    ActivationPolicy::promote();
    window.show();
    window.raise();
    window.activateWindow();
    if (appLog().debugEnabled()) {
        const QRect frame = window.frameGeometry();
        const int screen = QApplication::screens().indexOf(window.screen());
        appLog().log(LogLevel::debug, "settings: shown frame=" + std::to_string(frame.x()) + "," +
                                          std::to_string(frame.y()) + " " + std::to_string(frame.width()) + "x" +
                                          std::to_string(frame.height()) + " screen=" + std::to_string(screen) +
                                          " visible=" + (window.isVisible() ? "true" : "false") +
                                          " key=" + (window.isActiveWindow() ? "true" : "false"));
    }
    const bool visible = std::find(visibleTabs_.begin(), visibleTabs_.end(), *tab) != visibleTabs_.end();
    select(visible ? *tab : (visibleTabs_.empty() ? SettingsTab::general : visibleTabs_.front()), false);
}

// The close event runs the window's own leaving steps (edits committed, recorders stopped).
void SettingsWindowController::close() {
    if (c_->window && c_->window->isVisible()) c_->window->close();
}

void SettingsWindowController::buildWindow() {
    c_->window = new SettingsPanel();
    SettingsPanel& window = *c_->window;
    window.setWindowTitle(tx("settings.window.title"));
    window.setMinimumSize(711, 360);
    window.setObjectName("settingsWindow");
    ActivationPolicy::manage(&window);
    std::weak_ptr<SettingsWindowController*> weak = self_;
    window.installEventFilter(new CloseWatcher(&window, [weak] {
        auto self = weak.lock();
        if (!self) return;
        SettingsWindowController& controller = **self;
        if (QWidget* focus = controller.c_->window->focusWidget()) focus->clearFocus();
        controller.handleRemotePasteHost();  // a host being typed commits as leaving the field would
        for (auto& [tab, pane] : controller.panes_) pane->endEditing();
        controller.stopAllRecording();
        ActivationPolicy::restore(controller.c_->window);
    }, [weak] {
        // A key typed into another window is not one for a recorder of this one.
        auto self = weak.lock();
        if (!self) return;
        SettingsWindowController& controller = **self;
        controller.stopAllRecording();
        for (SettingsTab tab : {SettingsTab::shortcuts, SettingsTab::basic})
            if (auto pane = controller.panes_.find(tab); pane != controller.panes_.end()) pane->second->endEditing();
    }));
    buildContent();
}

void SettingsWindowController::buildContent() {
    const Config config = Config::current();
    // The panes this build has: the clipboard panes, the shared general and appearance panes with
    // their clipboard sections, the dictation pane and the dictation service's account pane.
    for (SettingsTab tab : allSettingsTabs) {
        if (tab == SettingsTab::remotePaste && !config.showBetaSettingsPanes) continue;
        if (paneKind(tab) == SettingsTabKind::pane && tab != SettingsTab::general && tab != SettingsTab::appearance &&
            tab != SettingsTab::dictation && tab != SettingsTab::varnoliServer && tab != SettingsTab::basic &&
            tab != SettingsTab::shortcuts && tab != SettingsTab::dictionary && tab != SettingsTab::formatting &&
            tab != SettingsTab::translation && tab != SettingsTab::stickyNotes)
            continue;
        visibleTabs_.push_back(tab);
    }
    std::weak_ptr<SettingsWindowController*> weak = self_;
    c_->tabView = new QStackedWidget();
    for (SettingsTab tab : visibleTabs_) {
        QWidget* view = nullptr;
        switch (tab) {
        case SettingsTab::general: view = makeGeneralPane(); break;
        case SettingsTab::appearance: view = makeAppearancePane(); break;
        case SettingsTab::history: view = makeFormScroll(SettingsCards::column({makeHistorySection()}, 16)); break;
        case SettingsTab::ai: view = makeFormScroll(SettingsCards::column({makeAISection()}, 16)); break;
        case SettingsTab::remotePaste:
            view = makeFormScroll(SettingsCards::column({makeRemotePasteSection()}, 16));
            break;
        case SettingsTab::privacy: view = ignoredAppsPane().makeView(); break;
        case SettingsTab::pins: view = makePinPane(); break;
        case SettingsTab::dictation: view = makeDictationPane(); break;
        case SettingsTab::dictionary: view = makeDictionaryPane(); break;
        case SettingsTab::formatting: view = makeFormattingPane(); break;
        case SettingsTab::translation: view = makeTranslationPane(); break;
        case SettingsTab::stickyNotes: view = makeStickyNotesPane(); break;
        case SettingsTab::basic: view = makeBasicPage()->view(); break;
        case SettingsTab::shortcuts: view = makeShortcutsPane(); break;
        case SettingsTab::varnoliServer:
            panes_[tab] = std::make_unique<SettingsVarnoliServerTab>();
            view = panes_[tab]->view();
            break;
        default: break;
        }
        view->setObjectName(QString::fromUtf8(paneIdentifier(tab).data(), int(paneIdentifier(tab).size())));
        c_->paneViews[tab] = view;
        c_->tabView->addWidget(view);
    }

    c_->sidebar = new SettingsSidebar();
    c_->sidebar->setRows(settingsSidebarRows(visibleTabs_));
    c_->sidebar->onSelect = [weak](SettingsTab tab) {
        auto self = weak.lock();
        if (!self) return;
        if (tab == SettingsTab::basic) (*self)->rememberMode(SettingsWindowMode::basic);
        (*self)->select(tab, true);
    };
    c_->divider = new QFrame();
    static_cast<QFrame*>(c_->divider)->setFrameShape(QFrame::VLine);
    c_->divider->setFixedWidth(1);

    c_->resetButton = SettingsUI::button(tx("settings.window.restoreDefaults"), [weak] {
        if (auto self = weak.lock()) (*self)->handleRestoreDefaults();
    });
    c_->resetButton->setIcon(SettingsSymbols::icon("arrow.counterclockwise"));
    c_->resetButton->setObjectName("settingsRestoreDefaults");
    c_->advancedButton = SettingsUI::button(tx("settings.basic.advanced"), [weak] {
        if (auto self = weak.lock()) (*self)->handleShowAdvanced();
    });
    c_->advancedButton->hide();
    c_->bottomButtonRow = new QWidget();
    auto* bottom = new QHBoxLayout(c_->bottomButtonRow);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(8);
    bottom->addWidget(c_->resetButton);
    bottom->addStretch(1);
    bottom->addWidget(c_->advancedButton);

    auto* detail = new BackdropView();
    c_->paneHeaderLabel = new QLabel();
    QFont headerFont = c_->paneHeaderLabel->font();
    headerFont.setPointSizeF(17 * 0.75 * 1.0 + 0.5);
    headerFont.setWeight(QFont::DemiBold);
    c_->paneHeaderLabel->setFont(headerFont);
    c_->paneHeaderLabel->setObjectName("settingsPaneHeader");
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 20);
    detailLayout->setSpacing(0);
    auto* header = new QWidget();
    header->setFixedHeight(52);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(30, 0, 30, 0);
    headerLayout->addWidget(c_->paneHeaderLabel);
    detailLayout->addWidget(header);
    detailLayout->addWidget(new SettingsHairline());
    auto* tabHolder = new QWidget();
    auto* tabLayout = new QVBoxLayout(tabHolder);
    tabLayout->setContentsMargins(20, 0, 20, 0);
    tabLayout->addWidget(c_->tabView);
    detailLayout->addWidget(tabHolder, 1);
    detailLayout->addSpacing(16);
    auto* bottomHolder = new QWidget();
    auto* bottomLayout = new QHBoxLayout(bottomHolder);
    bottomLayout->setContentsMargins(30, 0, 30, 0);
    bottomLayout->addWidget(c_->bottomButtonRow);
    detailLayout->addWidget(bottomHolder);

    auto* content = new QHBoxLayout(c_->window);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(c_->sidebar);
    content->addWidget(c_->divider);
    content->addWidget(detail, 1);
    mode_ = SettingsWindowMode::advanced;

    if (!c_->formPaneWidths.empty()) {
        const double widest = *std::max_element(c_->formPaneWidths.begin(), c_->formPaneWidths.end());
        c_->window->setMinimumWidth(int(std::clamp(widest + 247, 711.0, 891.0)));
    }
}

std::function<void()> SettingsWindowController::forwardHook(std::function<void()> SettingsWindowController::*hook) {
    std::weak_ptr<SettingsWindowController*> weak = self_;
    return [weak, hook] {
        if (auto self = weak.lock(); self && (**self).*hook) ((**self).*hook)();
    };
}

std::function<void()> SettingsWindowController::layoutFollower() {
    std::weak_ptr<SettingsWindowController*> weak = self_;
    return [weak] {
        auto self = weak.lock();
        if (self && (*self)->c_->window && (*self)->c_->window->isVisible())
            (*self)->adjustWindowHeight((*self)->selectedPaneTab());
    };
}

// A hosting page's content width: wide enough for the window's rows beside their titles and for the
// pane's controls beside theirs (the pane's own titles would take `paneLabelWidth` on their own).
double SettingsWindowController::hostContentWidth(const FormMetrics& metrics, double labelWidth, double paneLabelWidth) {
    const double paneControls = std::max(280.0, 470 - paneLabelWidth - 12);
    return std::max({metrics.labelWidth + 12 + metrics.controlWidth, labelWidth + 12 + paneControls, 470.0});
}

// The general page: the setup warning, the window's own general rows, then the sound section, all
// their titles in one label column as wide as the widest of them.
QWidget* SettingsWindowController::makeGeneralPane() {
    std::weak_ptr<SettingsWindowController*> weak = self_;
    const QString suffix = tx("settings.form.labelSuffix");
    const std::vector<QString> sound = SettingsSoundSection::formTitles();
    std::vector<QString> titles = generalSectionTitles();
    titles.insert(titles.end(), sound.begin(), sound.end());
    const double labelWidth = SettingsUI::formLabelWidth(titles, suffix);
    const auto [section, metrics] = makeGeneralSection(labelWidth);
    SettingsPaneHost host{{tx("settings.reset.general.body").toStdString(),
                           [weak] { if (auto s = weak.lock()) (*s)->resetGeneralClipboardRows(); }},
                          {section}};
    host.labelWidth = labelWidth;
    host.contentWidth = hostContentWidth(metrics, labelWidth, SettingsUI::formLabelWidth(sound, suffix));
    c_->formPaneWidths.push_back(host.contentWidth);
    SettingsGeneralTab::Surroundings surroundings;
    surroundings.sound.mainQueue = dictationSurroundings.mainQueue;
    surroundings.sound.speaker = [weak]() -> ReadbackSpeaker* {
        auto self = weak.lock();
        return self && (*self)->readbackSpeaker ? (*self)->readbackSpeaker() : nullptr;
    };
    surroundings.grants = [weak] {
        auto self = weak.lock();
        return self && (*self)->setupGrants ? (*self)->setupGrants() : SetupGrants{};
    };
    auto pane = std::make_unique<SettingsGeneralTab>(std::move(host), std::move(surroundings));
    pane->onChange = forwardHook(&SettingsWindowController::onDictationConfigChanged);
    pane->onSaveFailed = forwardHook(&SettingsWindowController::onDictationSaveFailed);
    pane->onLayoutChanged = layoutFollower();
    if (onOpenSetupAssistant) pane->onOpenSetupAssistant = forwardHook(&SettingsWindowController::onOpenSetupAssistant);
    QWidget* view = pane->view();
    panes_[SettingsTab::general] = std::move(pane);
    return view;
}

std::unique_ptr<SettingsDictationPane> SettingsWindowController::makeDictationPaneObject() {
    auto pane = std::make_unique<SettingsDictationPane>(dictationSurroundings);
    pane->onChange = forwardHook(&SettingsWindowController::onDictationConfigChanged);
    pane->onSaveFailed = forwardHook(&SettingsWindowController::onDictationSaveFailed);
    pane->onLayoutChanged = layoutFollower();
    return pane;
}

QWidget* SettingsWindowController::makeDictationPane() {
    auto pane = makeDictationPaneObject();
    if (onOpenSetupAssistant) pane->onOpenSetupAssistant = forwardHook(&SettingsWindowController::onOpenSetupAssistant);
    QWidget* view = pane->view();
    panes_[SettingsTab::dictation] = std::move(pane);
    return view;
}

// The appearance page: the window's own appearance rows first, then the HUD rows of the pane, all
// their titles in one label column as wide as the widest of them.
QWidget* SettingsWindowController::makeAppearancePane() {
    std::weak_ptr<SettingsWindowController*> weak = self_;
    const QString suffix = tx("settings.form.labelSuffix");
    const std::vector<QString> hosted = SettingsAppearanceTab::hostedFormTitles();
    std::vector<QString> titles{tx("settings.system.appearance"), tx("settings.general.backgroundOpacity")};
    titles.insert(titles.end(), hosted.begin(), hosted.end());
    const double labelWidth = SettingsUI::formLabelWidth(titles, suffix);
    const auto [section, metrics] = makeAppearanceSection(labelWidth);
    SettingsPaneHost host{{tx("settings.reset.appearance.body").toStdString(),
                           [weak] { if (auto s = weak.lock()) (*s)->resetAppearanceClipboardRows(); }},
                          {section}};
    host.labelWidth = labelWidth;
    host.contentWidth = hostContentWidth(metrics, labelWidth, SettingsUI::formLabelWidth(hosted, suffix));
    c_->formPaneWidths.push_back(host.contentWidth);
    auto pane = std::make_unique<SettingsAppearanceTab>(std::move(host));
    pane->onChange = forwardHook(&SettingsWindowController::onDictationConfigChanged);
    pane->onSaveFailed = forwardHook(&SettingsWindowController::onDictationSaveFailed);
    pane->onLayoutChanged = layoutFollower();
    pane->hudPreview.inputDeviceName = [weak]() -> std::optional<std::string> {
        auto self = weak.lock();
        return self && (*self)->microphoneName ? (*self)->microphoneName() : std::nullopt;
    };
    QWidget* view = pane->view();
    panes_[SettingsTab::appearance] = std::move(pane);
    return view;
}

void SettingsWindowController::overlayFrameDidChange() {
    QWidget* shown = window();
    auto pane = panes_.find(SettingsTab::appearance);
    if (!shown || !shown->isVisible() || pane == panes_.end()) return;
    auto* appearance = static_cast<SettingsAppearanceTab*>(pane->second.get());
    appearance->loadValues(Config::reload());
    appearance->refreshPreview();
}

QWidget* SettingsWindowController::makeFormattingPane() {
    auto pane = std::make_unique<SettingsFormattingTab>();
    pane->makeDownload = dictationSurroundings.makeDownload;
    if (!pane->makeDownload && dictationSurroundings.mainQueue)
        pane->makeDownload = [queue = dictationSurroundings.mainQueue](const ModelAsset& asset) {
            return ModelDownload::make(asset, *queue);
        };
    pane->onChange = forwardHook(&SettingsWindowController::onDictationConfigChanged);
    pane->onSaveFailed = forwardHook(&SettingsWindowController::onDictationSaveFailed);
    pane->onLayoutChanged = layoutFollower();
    QWidget* view = pane->view();
    panes_[SettingsTab::formatting] = std::move(pane);
    return view;
}

QWidget* SettingsWindowController::makeTranslationPane() {
    auto pane = std::make_unique<SettingsTranslationTab>(true);
    wirePaneCallbacks(*pane, pane.get());
    pane->keys->presentAlert = alertPresenter();
    QWidget* view = pane->view();
    panes_[SettingsTab::translation] = std::move(pane);
    return view;
}

// The pane reaches the closed notes only through the hooks the application delegate set.
QWidget* SettingsWindowController::makeStickyNotesPane() {
    auto pane = std::make_unique<SettingsStickyNotesTab>(true);
    wirePaneCallbacks(*pane, pane.get());
    pane->keys->presentAlert = alertPresenter();
    pane->trashCount = [weak = std::weak_ptr(self_)] {
        auto self = weak.lock();
        return self && (*self)->stickyTrashCount ? (*self)->stickyTrashCount() : 0;
    };
    pane->onEmptyTrash = forwardHook(&SettingsWindowController::onEmptyStickyTrash);
    pane->onRestoreTrash = forwardHook(&SettingsWindowController::onRestoreStickyTrash);
    if (observeStickyBoard) {
        SettingsStickyNotesTab* shown = pane.get();
        pane->boardObserver = observeStickyBoard([shown] { shown->stickyBoardDidChange(); });
    }
    QWidget* view = pane->view();
    panes_[SettingsTab::stickyNotes] = std::move(pane);
    return view;
}

// One recording owner per window: before a recorder starts, every clipboard row and the key
// recorders of every other pane stop (each telling that it stopped).
void SettingsWindowController::takeRecording(SettingsPaneController* owner, ShortcutRecorderRow* row) {
    for (ShortcutRecorderRow* other : allRecorders())
        if (other != row && other->isRecording) other->stop();
    for (auto& [tab, pane] : panes_)
        if (pane.get() != owner) pane->endEditing();
}

void SettingsWindowController::wireKeysPane(SettingsHotkeysTab& pane, SettingsPaneController* owner) {
    wirePaneCallbacks(pane, owner);
    pane.presentAlert = alertPresenter();
}

SettingsAlertPresenter SettingsWindowController::alertPresenter() {
    return [weak = std::weak_ptr(self_)](const SettingsAlert& alert, QWidget* window, std::function<void(int)> answer) {
        if (auto self = weak.lock()) (*self)->presentAlert(alert, window, std::move(answer));
    };
}

// The keys pane, and every pane that shows some of its rows, report as the keys pane does.
template <class Pane>
void SettingsWindowController::wirePaneCallbacks(Pane& pane, SettingsPaneController* owner) {
    std::weak_ptr<SettingsWindowController*> weak = self_;
    pane.onChange = forwardHook(&SettingsWindowController::onDictationConfigChanged);
    pane.onSaveFailed = forwardHook(&SettingsWindowController::onDictationSaveFailed);
    pane.onLayoutChanged = layoutFollower();
    pane.onRecordingChanged = [weak, owner](bool recording) {
        auto self = weak.lock();
        if (!self) return;
        if (recording) (*self)->takeRecording(owner, nullptr);
        if ((*self)->onRecordingChanged) (*self)->onRecordingChanged(recording);
    };
    pane.onClipboardKeysChanged = [weak] {
        if (auto self = weak.lock()) (*self)->applyShortcutRows(Config::current());
    };
}

QWidget* SettingsWindowController::makeShortcutsPane() {
    auto pane = std::make_unique<SettingsHotkeysTab>(makeKeyboardShortcutSections());
    wireKeysPane(*pane, pane.get());
    std::weak_ptr<SettingsWindowController*> weak = self_;
    pane->onResetClipboardShortcuts = [weak] {
        if (auto self = weak.lock()) (*self)->resetClipboardShortcutRows();
    };
    QWidget* view = pane->view();
    panes_[SettingsTab::shortcuts] = std::move(pane);
    return view;
}

SettingsBasicPage* SettingsWindowController::makeBasicPage() {
    const Config config = Config::current();
    const Config defaults;
    c_->basicOpenRecorder.reset(makeRecorder(HotKey::ShortcutIdentity::openHotKey(), config.hotKeyKeyCode,
                                             config.hotKeyModifiers, defaults.hotKeyKeyCode, defaults.hotKeyModifiers));
    std::weak_ptr<SettingsWindowController*> weak = self_;
    auto withSelf = [weak](auto work) {
        return [weak, work](auto... args) {
            if (auto self = weak.lock()) work(**self, args...);
        };
    };
    SettingsBasicPage::Host host;
    host.openRecorder = c_->basicOpenRecorder.get();
    host.setHistoryPaused = withSelf([](SettingsWindowController& s, bool paused) { s.setHistoryPaused(paused); });
    host.setHistoryMaxCount = withSelf([](SettingsWindowController& s, int64_t count) {
        settingsWrite([count](Config& config) { config.historyMaxCount = count; });
        if (s.c_->historyMaxCount) s.c_->historyMaxCount->setValue(Config::current().historyMaxCount);
    });
    host.setSeparateDictationHistory =
        withSelf([](SettingsWindowController& s, bool on) { s.setSeparateDictationHistory(on); });
    host.openShortcuts = withSelf([](SettingsWindowController& s) { s.select(SettingsTab::shortcuts, true); });
    host.resetClipboardRows = withSelf([](SettingsWindowController& s) { s.resetBasicClipboardRows(); });
    host.dictationChanged = forwardHook(&SettingsWindowController::onDictationConfigChanged);
    host.saveFailed = forwardHook(&SettingsWindowController::onDictationSaveFailed);
    host.layoutChanged = layoutFollower();
    host.recordingChanged = [weak](bool recording) {
        if (auto self = weak.lock(); self && (*self)->onRecordingChanged) (*self)->onRecordingChanged(recording);
    };
    auto page = std::make_unique<SettingsBasicPage>(std::move(host), makeDictationPaneObject());
    SettingsBasicPage* made = page.get();
    wireKeysPane(*page->hotkeys, made);
    panes_[SettingsTab::basic] = std::move(page);
    return made;
}

void SettingsWindowController::resetBasicClipboardRows() {
    const Config defaults;
    const Config before = settingsWrite([&defaults](Config& config) {
        config.hotKeyKeyCode = defaults.hotKeyKeyCode;
        config.hotKeyModifiers = defaults.hotKeyModifiers;
        config.historyMaxCount = defaults.historyMaxCount;
        config.separateDictationHistory = defaults.separateDictationHistory;
        config.historyPaused = defaults.historyPaused;
        config.clipboardHistoryDeclined = defaults.clipboardHistoryDeclined;
        config.historySkipNext = defaults.historySkipNext;
    });
    const Config now = Config::current();
    applyToControls(now);
    history_.removeExpired();
    if ((before.hotKeyKeyCode != now.hotKeyKeyCode || before.hotKeyModifiers != now.hotKeyModifiers) && onHotKeyChanged)
        onHotKeyChanged();
    if ((before.historyPaused != now.historyPaused || before.historySkipNext != now.historySkipNext) &&
        onHistoryPausedChanged)
        onHistoryPausedChanged();
}

SettingsBasicPage* SettingsWindowController::basicPage() const {
    auto it = panes_.find(SettingsTab::basic);
    return it == panes_.end() ? nullptr : static_cast<SettingsBasicPage*>(it->second.get());
}

SettingsHotkeysTab* SettingsWindowController::shortcutsPane() const {
    auto it = panes_.find(SettingsTab::shortcuts);
    return it == panes_.end() ? nullptr : static_cast<SettingsHotkeysTab*>(it->second.get());
}

SettingsStickyNotesTab* SettingsWindowController::stickyNotesPane() const {
    auto it = panes_.find(SettingsTab::stickyNotes);
    return it == panes_.end() ? nullptr : static_cast<SettingsStickyNotesTab*>(it->second.get());
}

SettingsTranslationTab* SettingsWindowController::translationPane() const {
    auto it = panes_.find(SettingsTab::translation);
    return it == panes_.end() ? nullptr : static_cast<SettingsTranslationTab*>(it->second.get());
}

SettingsTab SettingsWindowController::selectedPaneTab() const {
    if (!c_->tabView) return SettingsTab::general;
    const int index = c_->tabView->currentIndex();
    if (index < 0 || index >= int(visibleTabs_.size())) return SettingsTab::general;
    return visibleTabs_[size_t(index)];
}

void SettingsWindowController::select(SettingsTab tab, bool) {
    auto it = std::find(visibleTabs_.begin(), visibleTabs_.end(), tab);
    if (it == visibleTabs_.end() || !c_->tabView) return;
    const int index = int(it - visibleTabs_.begin());
    if (index >= c_->tabView->count()) return;
    applyMode(tab == SettingsTab::basic ? SettingsWindowMode::basic : SettingsWindowMode::advanced);
    c_->tabView->setCurrentIndex(index);
    c_->sidebar->highlight(tab);
    const QString title = QString::fromStdString(paneTitle(tab));
    c_->window->setWindowTitle(title);
    c_->paneHeaderLabel->setText(title);
    for (auto& [paneTab, pane] : panes_) {
        if (paneTab != tab) pane->paneDidHide();
    }
    if (auto pane = panes_.find(tab); pane != panes_.end()) pane->second->paneDidShow();
    syncBottomButton(tab);
    adjustWindowHeight(tab);
}

void SettingsWindowController::applyMode(SettingsWindowMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    const bool basic = mode == SettingsWindowMode::basic;
    c_->sidebar->setVisible(!basic);
    c_->divider->setVisible(!basic);
    c_->paneHeaderLabel->parentWidget()->layout()->setContentsMargins(basic ? 88 : 30, 0, 30, 0);
    c_->advancedButton->setVisible(basic);
    if (c_->window->isVisible()) loadValues();
}

void SettingsWindowController::rememberMode(SettingsWindowMode mode) {
    if (Config::current().settingsWindowMode == mode) return;
    settingsWrite([mode](Config& config) { config.settingsWindowMode = mode; });
}

void SettingsWindowController::handleShowAdvanced() {
    rememberMode(SettingsWindowMode::advanced);
    select(SettingsTab::general, true);
}

void SettingsWindowController::syncBottomButton(SettingsTab tab) {
    if (paneKind(tab) != SettingsTabKind::pane) {
        c_->resetButton->setText(tx("settings.window.restoreDefaults"));
        c_->resetButton->setToolTip(tx("settings.window.restoreDefaults.tip"));
        c_->resetButton->setEnabled(true);
        return;
    }
    c_->resetButton->setText(tx("dictation.settings.reset.menu"));
    c_->resetButton->setToolTip({});
    auto pane = panes_.find(tab);
    c_->resetButton->setEnabled(pane != panes_.end() && pane->second->resetPlan().has_value());
}

void SettingsWindowController::adjustWindowHeight(SettingsTab tab) {
    QWidget* window = c_->window;
    if (!window) return;
    QWidget* view = c_->paneViews[tab];
    int paneHeight = maximumPaneHeight;
    if (auto* scroll = qobject_cast<QScrollArea*>(view); scroll && scroll->widget() && tab != SettingsTab::pins)
        paneHeight = std::min(maximumPaneHeight, scroll->widget()->sizeHint().height() + 105 +
                                                     c_->bottomButtonRow->sizeHint().height());
    const int sidebarHeight = std::min(maximumPaneHeight, c_->sidebar->tableView->sizeHintForRow(0) *
                                                              c_->sidebar->tableView->count() + 60);
    int height = std::max({paneHeight, tab == SettingsTab::basic ? 0 : sidebarHeight, 360});
    int width = contentWidth;
    if (QScreen* screen = window->screen()) {
        const QRect visible = screen->availableGeometry();
        height = std::min(height, visible.height());
        width = std::min(width, visible.width());
        QRect frame = window->geometry();
        int x = frame.x();
        if (x + width > visible.right() + 1) x = std::max(visible.left(), visible.right() + 1 - width);
        window->setGeometry(x, frame.y(), width, height);
        return;
    }
    window->resize(width, height);
}

void SettingsWindowController::loadValues() {
    Config config = Config::reload();
    config.launchAtLogin = LoginItem::isEnabled();
    if (c_->loginFailedCallout) c_->loginFailedCallout->hide();
    applyToControls(config);
    for (auto& [tab, pane] : panes_) pane->loadValues(config);
}

void SettingsWindowController::handleRestoreDefaults() {
    const SettingsTab tab = selectedPaneTab();
    if (paneKind(tab) == SettingsTabKind::pane) {
        auto pane = panes_.find(tab);
        if (!c_->window || pane == panes_.end()) return;
        std::weak_ptr<SettingsWindowController*> weak = self_;
        resetPane(c_->window, pane->second.get(),
                  [weak, tab]() -> SettingsPaneController* {
                      auto self = weak.lock();
                      if (!self) return nullptr;
                      auto it = (*self)->panes_.find(tab);
                      return it == (*self)->panes_.end() ? nullptr : it->second.get();
                  },
                  [weak, tab] {
                      auto self = weak.lock();
                      if (!self) return;
                      if ((*self)->onDictationConfigChanged) (*self)->onDictationConfigChanged();
                      (*self)->adjustWindowHeight(tab);
                      (*self)->syncBottomButton(tab);
                  });
        return;
    }
    if (!c_->window) return;
    if (QWidget* focus = c_->window->focusWidget()) focus->clearFocus();
    std::weak_ptr<SettingsWindowController*> weak = self_;
    c_->openSheet = Alerts::confirmDestructive(
        L10n::localized("settings.window.restoreDefaults.confirm.title"),
        L10n::localized("settings.window.restoreDefaults.confirm.body"),
        L10n::localized("settings.window.restoreDefaults.confirm.restore"), nullptr, *c_->window, [weak](bool confirmed) {
            if (auto self = weak.lock(); self && confirmed) (*self)->performRestoreDefaults();
        });
}

void SettingsWindowController::performRestoreDefaults() {
    const Config before = Config::current();
    Config defaults;
    if (LoginItem::isRunningFromAppBundle()) applyLoginItem(defaults.launchAtLogin);
    defaults.launchAtLogin = LoginItem::isEnabled();
    settingsWrite([&defaults](Config& config) { config = defaults; });
    applyToControls(defaults);
    if ((before.hotKeyKeyCode != defaults.hotKeyKeyCode || before.hotKeyModifiers != defaults.hotKeyModifiers) &&
        onHotKeyChanged)
        onHotKeyChanged();
    if (before.showStatusIcon != defaults.showStatusIcon && onShowStatusIconChanged)
        onShowStatusIconChanged(defaults.showStatusIcon);
    if (before.backgroundStrength != defaults.backgroundStrength && onBackgroundOpacityChanged)
        onBackgroundOpacityChanged(defaults.backgroundStrength);
    if (before.hideFromScreenCapture != defaults.hideFromScreenCapture && onHideFromScreenCaptureChanged)
        onHideFromScreenCaptureChanged();
    if ((before.historyPaused != defaults.historyPaused || before.historySkipNext != defaults.historySkipNext) &&
        onHistoryPausedChanged)
        onHistoryPausedChanged();
    if (onResetPopupFrame) onResetPopupFrame();
}

}  // namespace varnoli
