#include "tebrin/Popup/ui/PopupController.h"

#include "AppInfra/Shell/ui/CatArt.h"
#include "Platform/LoaderTables.h"
#include "Platform/MainQueue.h"
#include "Platform/PreferencesStore.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/History.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/History/MachineIdentity.h"
#include "tebrin/Popup/ClipboardAppConflict.h"
#include "tebrin/History/Peers.h"
#include "tebrin/Popup/HistoryItemLabel.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Popup/PasteAction.h"
#include "tebrin/Popup/PasteJoin.h"
#include "tebrin/Popup/PopupList.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/HomeFirstSteps.h"
#include "tebrin/Desktop/WindowPlacement.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Desktop/ui/DesignKit.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Popup/ui/HistoryListView.h"

#include <QApplication>
#include <QBackingStore>
#include <nlohmann/json.hpp>
#include <QEvent>
#include <QFont>
#include <QPalette>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <malloc.h>

namespace varnoli {
using L10n::localized;
namespace {

std::string trueFalse(bool value) { return value ? "true" : "false"; }

std::string debugLine(const Rect& r) {
    auto n = [](double v) { return std::to_string(int(std::lround(v))); };
    return "(" + n(r.x) + "," + n(r.y) + " " + n(r.width) + "x" + n(r.height) + ")";
}

QToolButton* toolButton(const QString& tip, bool checkable) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setCheckable(checkable);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tip);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

}  // namespace

// Watches the panel: moves and resizes the user made are remembered, a close is the window's
// will-close, a drawing tells that a show is on the screen.
class PanelWatch final : public QObject {
public:
    PanelWatch(QObject* parent, std::function<void(QEvent::Type)> onEvent) : QObject(parent), onEvent_(std::move(onEvent)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Close || type == QEvent::Paint) onEvent_(type);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QEvent::Type)> onEvent_;
};

PopupController::PopupController(Services services)
    : services_(std::move(services)), self_(std::make_shared<PopupController*>(this)) {
    services_.history.addObserver([weak = std::weak_ptr<PopupController*>(self_), &main = services_.main] {
        main.post([weak] {
            auto self = weak.lock();
            if (self && *self) (*self)->reloadFromHistory();
        });
    });
    // The row actions, editors and preview of this popup; the shell may replace any of them.
    hooks.togglePreview = [this] { previewShown() ? hidePreview() : showPreview(); };
    hooks.previewShown = [this] { return previewOverlay_ != nullptr; };
    hooks.scrollPreview = [this](int qtKey) { scrollPreview(qtKey); };
    hooks.editRow = [this](int row, bool caretAtStart) {
        if (previewShown())
            beginPreviewEditing(row, false);
        else
            beginEditing(row, caretAtStart ? EditCaret::start : EditCaret::end);
    };
    hooks.contextMenu = [this](int row, QPoint at) { showRowContextMenu(row, at); };
    hooks.togglePin = [this](int row) { togglePin(row); };
    hooks.deleteRows = [this](const std::vector<int>& rows) {
        if (rows.size() < 2)
            deleteRow(selectedRow());
        else
            deleteRows(rows);
    };
    hooks.copySelection = [this] { copySelection(); };
    hooks.openSelection = [this] { openSelection(); };
    hooks.transform = [this](PasteTransform transform, int row) { performTransform(transform, row); };
    hooks.beginPreviewEditing = [this](int row) { beginPreviewEditing(row, true); };
}

PopupController::~PopupController() {
    *self_ = nullptr;
    stopKeyMonitor();
    delete window_;
}

std::chrono::system_clock::time_point PopupController::now() const {
    return services_.now ? services_.now() : std::chrono::system_clock::now();
}

bool PopupController::pinFilterOn() const { return pinFilterToggle_ && pinFilterToggle_->isChecked(); }
bool PopupController::dictationFilterOn() const { return dictationFilterToggle_ && dictationFilterToggle_->isChecked(); }

void PopupController::makeWindow() {
    window_ = new AppPanel;
    window_->setWindowTitle(tx("popup.title"));
    window_->setObjectName("historyPopup");
    AppWindowChrome::applyTranslucentPanelStyle(*window_, 1000);
    window_->resize(int(contentWidth), int(contentHeight));
    window_->setMinimumSize(420, 280);
    std::weak_ptr<PopupController*> weak = self_;
    auto weakly = [weak](void (PopupController::*method)()) {
        return [weak, method] {
            auto self = weak.lock();
            if (self && *self) ((**self).*method)();
        };
    };
    window_->onResignKey = [this, weakly] {
        if (isOpen_ && window_->isVisible()) services_.main.post(weakly(&PopupController::hideOnFocusLoss));
    };
    window_->onEscape = [this] { return handleEscapeKey(); };
    window_->installEventFilter(new PanelWatch(window_, [this](QEvent::Type type) {
        if (type == QEvent::Close)
            windowWillClose();
        else if (type == QEvent::Paint)
            recordUseOnceDrawn();
        else
            saveFrameIfUserDriven();
    }));

    searchIcon_ = new QLabel;
    searchField_ = new QLineEdit;
    searchField_->setPlaceholderText(tx("popup.searchField.placeholder"));
    searchField_->setAccessibleName(tx("popup.searchField.placeholder"));  // what a screen reader names it
    searchField_->setFrame(false);
    searchField_->setStyleSheet("QLineEdit { background: transparent; font-size: 16pt; }");
    searchField_->setFixedHeight(28);
    // The style's placeholder grey reads at about 4.3:1 on the dark sheet: a mix of the text's and the
    // sheet's colours that reads at 5:1 or more in either look, resolved again when the look changes.
    followLook(*searchField_, "placeholder", [field = searchField_] {
        QPalette palette = field->palette();
        const QColor text = palette.color(QPalette::Text), sheet = palette.color(QPalette::Window);
        auto mix = [](int a, int b) { return (a * 3 + b) / 4; };
        palette.setColor(QPalette::PlaceholderText, QColor(mix(text.red(), sheet.red()), mix(text.green(), sheet.green()),
                                                           mix(text.blue(), sheet.blue())));
        field->setPalette(palette);
    });
    QObject::connect(searchField_, &QLineEdit::textEdited, window_, [this] { searchTextChanged(); });
    QObject::connect(searchField_, &QLineEdit::returnPressed, window_, [this] { performPaste(false); });

    pinFilterToggle_ = toolButton({}, true);
    pinFilterToggle_->setAccessibleName(tx("popup.header.pinFilter.a11y"));
    QObject::connect(pinFilterToggle_, &QToolButton::clicked, window_, [this] { handlePinToggle(); });
    dictationFilterToggle_ = toolButton({}, true);
    dictationFilterToggle_->setAccessibleName(tx("popup.header.dictationFilter.a11y"));
    QObject::connect(dictationFilterToggle_, &QToolButton::clicked, window_, [this] { handleDictationToggle(); });
    settingsButton_ = toolButton(tx("popup.header.settings.tip"), false);
    settingsButton_->setText(QStringLiteral("\u2699"));
    settingsButton_->setAccessibleName(tx("popup.header.settings.a11y"));
    QObject::connect(settingsButton_, &QToolButton::clicked, window_, [this] {
        if (onOpenSettings) onOpenSettings();
    });
    selectionCountLabel_ = new QLabel;
    selectionCountLabel_->hide();

    tableView_ = new HistoryListView;
    tableView_->owner = this;
    tableView_->setAccessibleName(tx("popup.historyList.column.entry"));
    model_ = new HistoryListModel(tableView_);
    tableView_->setModel(model_);
    auto* cells = new HistoryItemView(tableView_);
    cells->cellAt = [this](int row) { return model_->cell(row); };
    cells->onStarClicked = [this](int row) {
        if (row >= 0 && row < int(rows_.size())) selectOnly(row, false);
        togglePin(row, [this] { restoreFocusAfterToolButton(); });
    };
    tableView_->setItemDelegate(cells);
    QObject::connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, window_,
                     [this] { selectionChanged(); });
    QObject::connect(tableView_, &QListView::doubleClicked, window_, [this] { handleTableDoubleClick(); });

    emptyState_ = new QWidget;
    auto* emptyColumn = new QVBoxLayout(emptyState_);
    emptyColumn->setSpacing(8);
    emptyCatView_ = new QLabel;
    emptyCatView_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyCatView_);
    emptyLabel_ = new QLabel(tx("popup.historyList.empty"));
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setWordWrap(true);
    emptyColumn->addWidget(emptyLabel_);
    emptyState_->hide();

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(searchIcon_);
    header->addSpacing(1);
    header->addWidget(searchField_, 1);
    header->addWidget(selectionCountLabel_);
    header->addWidget(dictationFilterToggle_);
    header->addWidget(pinFilterToggle_);
    header->addWidget(settingsButton_);

    auto* content = new QWidget;
    backdrop_ = WindowBackdrop::make();
    backdrop_->setParent(content);
    backgroundTint_ = new BackgroundTintView(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 0);
    column->setSpacing(8);
    column->addLayout(header);
    auto* listArea = new QWidget;
    auto* stack = new QGridLayout(listArea);
    stack->setContentsMargins(-8, 0, -8, 0);
    stack->addWidget(tableView_, 0, 0);
    stack->addWidget(emptyState_, 0, 0, Qt::AlignCenter);
    column->addWidget(listArea, 1);
    content->installEventFilter(new PanelWatch(content, [this, content](QEvent::Type type) {
        if (type != QEvent::Resize) return;
        backdrop_->setGeometry(content->rect());
        backgroundTint_->setGeometry(content->rect());
    }));
    backdrop_->lower();
    backgroundTint_->stackUnder(listArea);
    window_->setContentView(content);
    updateDictationModeUI();
    updateFilterSuspensionUI();
}

// The filter buttons' tips name their keys as the settings have them when the panel shows.
void PopupController::updateFilterTips() {
    auto tip = [](const char* key, int64_t keyCode, int64_t modifiers) {
        return QString::fromStdString(localized(key, {HotKey::combinationText(keyCode, modifiers)}));
    };
    const Config config = Config::current();
    pinFilterToggle_->setToolTip(tip("popup.header.pinFilter.tip", config.pinFilterKeyCode, config.pinFilterModifiers));
    dictationFilterToggle_->setToolTip(
        tip("popup.header.dictationFilter.tip", config.dictationFilterKeyCode, config.dictationFilterModifiers));
}

void PopupController::prepare() {
    if (window_) return;
    makeWindow();
    window_->ensurePolished();  // the style and the fonts its widgets are measured in
    window_->winId();           // its window on the display, not mapped
    releaseRowsWhenClosed();
}

void PopupController::applyBackgroundOpacity() {
    if (!window_) return;
    double s = std::clamp(Config::current().backgroundStrength, 0.0, 1.0);
    double tint = std::max(0.0, (s - 0.5) * 2);
    if (backgroundTint_->opacity != tint) {
        backgroundTint_->opacity = tint;
        backgroundTint_->update();
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(backdrop_->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(backdrop_);
        backdrop_->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::min(s * 2, 1.0));
}

void PopupController::show() { show(false); }

void PopupController::show(bool dictationOnly) {
    useToRecord_ = true;
    if (window_ && window_->isVisible()) {
        window_->raise();
        window_->activateWindow();
        if (!isEditing()) focusSearchField(true);
    } else {
        previousApp_ = services_.frontmost.current();
        if (previousApp_ && isOwnApplication(*previousApp_)) previousApp_.reset();
        bool restoring = isOpen_;
        if (!window_) makeWindow();
        applyBackgroundOpacity();
        updateFilterTips();
        if (!restoring) searchField_->clear();
        if (filterSuspended_) {
            filterSuspended_ = false;
            updateFilterSuspensionUI();
        }
        pinFilterToggle_->setChecked(false);
        updatePinModeUI();
        dictationFilterToggle_->setChecked(false);
        updateDictationModeUI();
        loadEntries();
        applyFilter();
        if (QScreen* screen = ScreenPlacement::screenUnderMouse()) {
            bool noSavedFrame = applyDisplayFrame();
            isAdjustingFrame_ = true;
            ScreenPlacement::setFrame(*window_, WindowPlacement::fit(ScreenPlacement::frameOf(*window_),
                                                                     ScreenPlacement::visibleFrame(*screen), noSavedFrame));
            isAdjustingFrame_ = false;
        }
        window_->show();
        window_->raise();
        window_->activateWindow();
        if (!rows_.empty())
            tableView_->setFocus();
        else
            focusSearchField(!restoring);
        startKeyMonitor();
        isOpen_ = true;
        shownAt_ = now();
        if (appLog().debugEnabled())
            appLog().log(LogLevel::debug, "popup: shown (restoring=" + trueFalse(restoring) +
                                              ", frame=" + debugLine(ScreenPlacement::frameOf(*window_)) + ") all desktops");
    }
    if (dictationOnly && !isEditing() && !dictationFilterOn()) {
        dictationFilterToggle_->setChecked(true);
        filterSuspended_ = false;
        updateFilterSuspensionUI();
        pinFilterToggle_->setChecked(false);
        updatePinModeUI();
        updateDictationModeUI();
        applyFilter();
        restoreFocusAfterToolButton();
    }
}

bool PopupController::isVisible() { return window_ && window_->isVisible(); }

// The home window's mark of the history's first use is a durable write of the settings file (two
// fsyncs); it waits until the panel is on the screen, so that the first opening does not.
void PopupController::recordUseOnceDrawn() {
    if (!useToRecord_) return;
    useToRecord_ = false;
    if (!services_.defaults) return;
    services_.main.post([weak = std::weak_ptr<PopupController*>(self_)] {
        auto self = weak.lock();
        if (self && *self && (*self)->services_.defaults)
            HomeFirstSteps::markUsed(HomeFirstSteps::Step::history, *(*self)->services_.defaults);
    });
}

bool PopupController::applyDisplayFrame() {
    isAdjustingFrame_ = true;
    QScreen* screen = ScreenPlacement::screenUnderMouse();
    std::optional<RelativeWindowFrame> saved;
    if (screen && services_.defaults) saved = RelativeWindowFrame::read(*services_.defaults, savedFrameKey);
    if (screen && saved) ScreenPlacement::setFrame(*window_, saved->decode(ScreenPlacement::visibleFrame(*screen)));
    isAdjustingFrame_ = false;
    return screen && !saved;
}

void PopupController::saveFrameIfUserDriven() {
    if (isAdjustingFrame_ || !window_ || !window_->isVisible() || !services_.defaults) return;
    QScreen* screen = window_->screen();
    if (!screen) screen = ScreenPlacement::screenUnderMouse();
    if (!screen) return;
    RelativeWindowFrame::encode(ScreenPlacement::frameOf(*window_), ScreenPlacement::visibleFrame(*screen))
        .save(*services_.defaults, savedFrameKey);
}

void PopupController::resetSavedFrame() {
    if (services_.defaults) {
        services_.defaults->remove(savedFrameKey);
        services_.defaults->synchronize();
    }
    if (appLog().debugEnabled())
        appLog().log(LogLevel::debug, "popup: saved frame forgotten (visible=" + trueFalse(isVisible()) + ")");
    if (!isVisible()) return;
    QScreen* screen = window_->screen() ? window_->screen() : ScreenPlacement::screenUnderMouse();
    if (!screen) return;
    isAdjustingFrame_ = true;
    ScreenPlacement::setFrame(*window_, WindowPlacement::fit(Rect{0, 0, contentWidth, contentHeight},
                                                             ScreenPlacement::visibleFrame(*screen), true));
    isAdjustingFrame_ = false;
}

void PopupController::warnAboutRunningPredecessors() { ClipboardAppConflict::warnAboutRunningPredecessors(); }

void PopupController::hideOnFocusLoss() {
    if (!window_ || !window_->isVisible() || !isOpen_) return;
    if (QApplication::activeModalWidget() || QApplication::activeWindow()) return;  // another of our windows
    double since = shownAt_ ? std::chrono::duration<double>(now() - *shownAt_).count() : -1;
    if (!shownAt_ || since < 0 || since >= 0.5) {
        hideWindow();
        return;
    }
    std::optional<FrontApplication> thief = services_.focusThief ? services_.focusThief(previousApp_) : std::nullopt;
    hideWindow();
    if (thief && onFocusStolen)
        services_.main.post([weak = std::weak_ptr<PopupController*>(self_), app = *thief] {
            auto self = weak.lock();
            if (self && *self && (*self)->onFocusStolen) (*self)->onFocusStolen(app);
        });
}

void PopupController::hideWindow() {
    cancelEditing(EditCancelReason::superseded);
    hidePreview();
    stopKeyMonitor();
    pendingReload_ = false;
    isOpen_ = false;
    window_->hide();
    releaseRowsWhenClosed();
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "popup: hidden (focus lost)");
}

// A closed popup keeps none of the rows, their search texts or cells: the next show lists the
// history afresh anyway. Nor does the program keep the fonts the rows were drawn in (the faces of
// every script met, a Japanese one of several megabytes among them, and their glyphs) or drawn
// pieces of widgets: a tray program's windows are closed most of the time, and loading the fonts
// again costs the next show a few milliseconds. Let go after the work that closed it (a paste
// holds a row) has finished.
void PopupController::releaseRowsWhenClosed() {
    services_.main.post([weak = std::weak_ptr<PopupController*>(self_)] {
        auto self = weak.lock();
        if (!self || !*self || (*self)->isOpen_ || !(*self)->model_) return;
        PopupController& popup = **self;
        popup.model_->reset(0, {});
        popup.tableView_->releaseLayout();
        popup.allEntries_.reset();
        // Swapped with empty vectors: `= {}` would assign an empty list and keep the room for
        // ten thousand keys.
        std::vector<std::string>().swap(popup.allKeys_);
        popup.rows_ = {};
        std::vector<std::string>().swap(popup.searchWords_);
        // The search's text keeps its laid-out glyphs and so the faces they came from past the
        // font cache's cleanup; the next show starts with an empty search anyway.
        popup.searchField_->clear();
        QPixmapCache::clear();
        QFont::cleanup();  // Qt makes a fresh font cache at the next use
        // Nor the hidden panel's drawing buffer, shared with the X server (a megabyte at the
        // panel's usual size): it is made again at the next show, which draws the whole panel.
        if (QBackingStore* store = popup.window_->backingStore(); store && !popup.window_->isVisible())
            store->resize(QSize(1, 1));
        ::malloc_trim(0);  // what they took goes back to the system, not only to malloc
        // And the libraries' symbol tables, which the loads of its showing (the input method's
        // plugin) had the dynamic linker read again.
        LoaderTables::release();
    });
}

void PopupController::closePanel() {
    if (window_) window_->close();
}

void PopupController::windowWillClose() {
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "popup: closed");
    bool wasActive = QApplication::activeWindow() == window_;
    cancelEditing(EditCancelReason::superseded);
    hidePreview();
    pendingReload_ = false;
    isOpen_ = false;
    stopKeyMonitor();
    releaseRowsWhenClosed();
    // The panel took the keyboard from the window in front; closing it without a paste gives the
    // keyboard back to that window, as the desktop would not on its own.
    if (!pasting_ && wasActive && previousApp_) services_.frontmost.activate(*previousApp_);
}

void PopupController::closeForOtherWindow() {
    if (!isOpen_ || !window_) return;
    if (appLog().debugEnabled()) appLog().log(LogLevel::debug, "popup: closing for another window of ours");
    cancelEditing(EditCancelReason::superseded);
    pasting_ = true;  // the other window takes the focus
    closePanel();
    pasting_ = false;
}

bool PopupController::handleEscapeKey() {
    // While an input method composes it takes Escape itself, before the panel sees the key.
    if (editing_ && editing_->mode == EditMode::inline_) {
        if (activeEditorField_ && activeEditorField_->hasMarkedText()) return false;
        cancelEditing(EditCancelReason::userCancelled);
        return true;
    }
    if (editing_ && previewOverlay_ && previewOverlay_->textView()->hasMarkedText()) return false;
    if (previewShown()) {
        togglePreview();
        return true;
    }
    closePanel();
    return true;
}

// ---- Hooks of the row actions, editors and the preview ----

bool PopupController::previewShown() const { return hooks.previewShown && hooks.previewShown(); }
void PopupController::togglePreview() {
    if (hooks.togglePreview) hooks.togglePreview();
}
void PopupController::editSelectedRow(bool caretAtStart) {
    int row = selectedRow();
    if (row >= 0 && hooks.editRow) hooks.editRow(row, caretAtStart);
}

// ---- Paste ----

void PopupController::performPaste(bool plain) {
    if (editing_) {
        if (editing_->mode == EditMode::inline_) commitEditing();
        return;
    }
    std::vector<int> selected = selectedRows();
    if (selected.size() > 1) {
        std::vector<ClipEntry> chosen;
        for (int row : selected) chosen.push_back(rows_[size_t(row)]);
        if (PasteJoins::canJoin(chosen)) return performJoinedPaste(PasteJoin::newline);
    }
    int row = selectedRow();
    if (row < 0) return;
    pasteSelected(rows_[size_t(row)], plain);
}

void PopupController::pasteSelected(const ClipEntry& row, bool plain) {
    auto front = services_.frontmost.current();
    appLog().log(LogLevel::info, "paste: row chosen (plain=" + trueFalse(plain) + ") target=" +
                                     (previousApp_ && previousApp_->identifier ? *previousApp_->identifier : "none") +
                                     " front=" + (front && front->identifier ? *front->identifier : "?") +
                                     " active=" + trueFalse(QApplication::activeWindow() != nullptr) + " key=" +
                                     (QApplication::activeWindow() ? "AppPanel" : "none"));
    pasting_ = true;
    closePanel();
    pasting_ = false;
    if (!services_.paste) return;
    PasteAction::returnFocus(previousApp_, services_.paste());
    services_.main.postAfter(std::chrono::milliseconds(120), [paste = services_.paste, row, plain] {
        if (plain && row.kind == "text" && row.text)
            PasteAction::selectText(*row.text, true, paste());
        else
            PasteAction::perform(row, paste());
    });
}

}  // namespace varnoli
