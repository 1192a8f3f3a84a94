// The clipboard forms of the settings window: general, appearance, history, AI access and remote
// paste, what each control writes, and loading them all from one settings record.
#include "tebrin/ClipboardSettings/ui/SettingsWindowController.h"

#include "AppInfra/Shell/LoginItem.h"
#include "Platform/ScreenCapture.h"
#include "AppUpdateKit/UpdateState.h"
#include "tebrin/ClipboardSettings/ui/IgnoredAppsPane.h"
#include "tebrin/ClipboardSettings/ui/SettingsBasicPage.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowControls.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"
#include "tebrin/Dictation/Settings/ui/SettingsDictionaryTab.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/History.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsFormWidgets.h"
#include "tebrin/Settings/ui/SettingsPalette.h"
#include "tebrin/Settings/ui/SettingsSymbols.h"
#include "tebrin/Settings/ui/SettingsUI.h"
#include "tebrin/Desktop/ui/ActivationPolicy.h"
#include "tebrin/Desktop/ui/Alerts.h"
#include "tebrin/Settings/ui/AppAppearanceApply.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace varnoli {

namespace {

// The action receives the position of the chosen entry in keys, so a caller that turns it into an
// enum value needs a case array in exactly the same order. The box starts without a parent and
// belongs to whatever layout the caller puts it in.
QComboBox* popUp(const std::vector<const char*>& keys, const char* tip, std::function<void(int)> action) {
    auto* box = new QComboBox();
    for (const char* key : keys) box->addItem(tx(key));
    box->setToolTip(tx(tip));
    // QComboBox emits activated for a choice made by the user, not for setCurrentIndex. That is
    // why selectCase can load a stored value without the action running and writing the same value
    // back.
    QObject::connect(box, QOverload<int>::of(&QComboBox::activated), box, std::move(action));
    return box;
}

// The text key doubles as the object name, so renaming a key also changes the name under which the
// widget can be found. The action hangs on clicked, which setChecked does not emit, so loading a
// stored state into the box writes nothing.
SettingsCheckbox* checkbox(const char* key, std::function<void(bool)> action) {
    auto* box = new SettingsCheckbox(tx(key));
    box->setObjectName(key);
    QObject::connect(box, &QCheckBox::clicked, box, std::move(action));
    return box;
}

// Word wrap lets a long translation take more lines instead of forcing the pane wider.
QLabel* smallCaption(const QString& text) {
    QLabel* label = SettingsUI::caption(text);
    label->setWordWrap(true);
    return label;
}

QPushButton* smallButton(const char* title, const char* symbol, const char* tip, std::function<void()> action) {
    QPushButton* button = SettingsUI::button(tx(title), std::move(action));
    // A symbol that SettingsSymbols does not have leaves a button with its title alone.
    if (SettingsSymbols::has(symbol)) button->setIcon(SettingsSymbols::icon(symbol));
    button->setToolTip(tx(tip));
    return button;
}

// Turns an enum value into a menu row by its position in cases. HistoryTTL::days30 stands at
// position 3 of ttlCases, so row 3 is selected. A value that is not in the array falls back to row
// 0, and a box that was not built is skipped.
template <typename Enum, size_t N>
void selectCase(QComboBox* box, const std::array<Enum, N>& cases, Enum value) {
    if (!box) return;
    auto it = std::find(cases.begin(), cases.end(), value);
    box->setCurrentIndex(it == cases.end() ? 0 : int(it - cases.begin()));
}

// The null check lets applyToControls and the setters run whether or not the section holding this
// box has been built.
void setChecked(SettingsCheckbox* box, bool on) {
    if (box) box->setChecked(on);
}

// These arrays are the bridge between menu rows and stored values, in both directions: handlers
// index them with the chosen row, and selectCase searches them for the stored value. Their order
// must match the keys given to popUp, and a new case needs an entry in both places as well as a
// wider index check in the handler. The underscore in double_ is there because double is a C++
// keyword.
constexpr std::array<ClickPasteMode, 2> clickCases{ClickPasteMode::single, ClickPasteMode::double_};
constexpr std::array<EditorReturnMode, 2> returnCases{EditorReturnMode::commit, EditorReturnMode::newline};
constexpr std::array<AppAppearance, 3> appearanceCases{AppAppearance::system, AppAppearance::light,
                                                        AppAppearance::dark};
// Three lists run in parallel here: this array, the keys of the historyTTL menu and ttlKeys in
// chooseHistoryTTL. If one is reordered alone, the menu or the confirmation names a different
// period than the one applied.
constexpr std::array<HistoryTTL, 6> ttlCases{HistoryTTL::off,    HistoryTTL::day1,   HistoryTTL::days7,
                                              HistoryTTL::days30, HistoryTTL::days90, HistoryTTL::year1};
constexpr std::array<HistorySortOrder, 3> sortCases{HistorySortOrder::lastCopiedAt, HistorySortOrder::firstCopiedAt,
                                                     HistorySortOrder::copyCount};

}  // namespace

// ---- General ----

std::pair<QWidget*, FormMetrics> SettingsWindowController::makeGeneralSection(double labelWidth) {
    Controls& c = *c_;
    // Widget callbacks hold this weak pointer instead of the controller itself. It points to a
    // pointer, hence the double dereference in the handlers, and once lock() fails the callback
    // does nothing.
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // Wraps a handler so that it runs with the controller only while that still exists. The inner
    // lambda takes any arguments, so one wrapper serves menu handlers with an int, checkbox
    // handlers with a bool and button handlers with none.
    auto act = [weak](auto work) {
        return [weak, work](auto... args) {
            if (auto self = weak.lock()) work(**self, args...);
        };
    };
    c.languageMode = new QComboBox();
    c.languageMode->setObjectName("languageMode");
    c.languageMode->setToolTip(tx("settings.system.language.tip"));
    QObject::connect(c.languageMode, QOverload<int>::of(&QComboBox::activated), c.languageMode,
                     act([](SettingsWindowController& s, int index) { s.handleLanguage(index); }));
    // The popup is filled after the connection is made. That is harmless because neither filling
    // it nor setting its index emits activated.
    rebuildLanguagePopup(Config::current().language);
    c.languageRestartCallout = new InlineCallout(tx("settings.system.language.restartNote"), {},
                                                 InlineCallout::Action{tx("settings.window.restart"), [weak] {
                                                     if (auto s = weak.lock(); s && (*s)->onRelaunch) (*s)->onRelaunch();
                                                 }},
                                                 640);
    // Both callouts start hidden but already have their place in the column below.
    // updateLanguageCallout and applyLoginItem then only switch their visibility and adjust the
    // window height.
    c.languageRestartCallout->hide();
    c.loginFailedCallout = new InlineCallout(tx("settings.system.loginFailed"), {}, std::nullopt, 640);
    c.loginFailedCallout->hide();

    c.showStatusIcon = checkbox("settings.system.showStatusIcon", act([](SettingsWindowController& s, bool on) {
        // settingsWrite hands back the record as it was before the change. Comparing with it keeps
        // the hook silent when the stored value already equalled the new one.
        const Config before = settingsWrite([on](Config& config) { config.showStatusIcon = on; });
        if (before.showStatusIcon != on && s.onShowStatusIconChanged) s.onShowStatusIconChanged(on);
    }));
    c.launchAtLogin = checkbox("settings.system.launchAtLogin", act([](SettingsWindowController& s, bool on) {
        s.setLaunchAtLogin(on);
    }));
    std::vector<QWidget*> startup{c.showStatusIcon, c.launchAtLogin};
    // Outside an app bundle the switch is disabled and the explanation joins the same card.
    // applyToControls may still set its check mark from the stored setting, since a disabled box
    // can be checked by code.
    if (!LoginItem::isRunningFromAppBundle()) {
        // A switch that cannot work here says why on screen, not only in a tooltip.
        c.launchAtLogin->setEnabled(false);
        c.launchAtLogin->setToolTip(tx("settings.system.launchAtLogin.tip"));
        QLabel* why = smallCaption(tx("settings.system.launchAtLogin.tip"));
        why->setObjectName("launchAtLoginUnavailable");
        startup.push_back(why);
    }
    c.clickPasteMode = popUp({"settings.general.clickPaste.single", "settings.general.clickPaste.double"},
                             "settings.general.clickPaste.tip", [](int index) {
                                 // The check guards the array access in the line below, and its
                                 // upper bound follows the size of clickCases.
                                 if (index < 0 || index > 1) return;
                                 settingsWrite([index](Config& config) { config.clickPasteMode = clickCases[size_t(index)]; });
                             });
    c.editorReturnMode = popUp({"settings.general.editorReturn.commit", "settings.general.editorReturn.newline"},
                               "settings.general.editorReturn.label",
                               act([](SettingsWindowController& s, int index) {
                                   if (index < 0 || index > 1) return;
                                   settingsWrite([index](Config& config) {
                                       config.editorReturnMode = returnCases[size_t(index)];
                                   });
                                   // The caption describes the mode in force, so it is refreshed
                                   // after the write and from the record that now holds the new
                                   // mode.
                                   s.updateEditorReturnCaption(Config::current());
                               }));
    c.editorReturnCaption = smallCaption({});
    updateEditorReturnCaption(Config::current());
    c.autoPaste = checkbox("settings.general.autoPaste", [](bool on) {
        settingsWrite([on](Config& config) { config.autoPaste = on; });
    });
    c.updateCheckEnabled = checkbox("settings.general.updates.enable", [](bool on) {
        settingsWrite([on](Config& config) { config.updateCheckEnabled = on; });
    });
    c.updateCheckNowButton = smallButton("settings.general.updates.checkNow", "arrow.triangle.2.circlepath",
                                         "settings.general.updates.checkNow.tip", act([](SettingsWindowController& s) {
                                             // The checking text is set before the hook runs. If
                                             // the hook refreshes the caption at once, its result
                                             // stays on screen instead of being overwritten. The
                                             // caption is created further down, which works
                                             // because this body runs at a click, after the
                                             // section is complete.
                                             s.c_->updateStatusCaption->setText(
                                                 tx("settings.general.updates.status.checking"));
                                             if (s.onCheckForUpdates) s.onCheckForUpdates();
                                         }));
    c.updateStatusCaption = smallCaption({});
    // Must follow the creation of updateStatusCaption, because refreshUpdateStatus returns without
    // doing anything while that label is null.
    refreshUpdateStatus();

    // The menu and its caption share one row widget, and that row is what gets measured below.
    // Measuring the menu alone would leave out the width of the caption.
    auto* returnStack = SettingsUI::horizontal({c.editorReturnMode, c.editorReturnCaption}, 8);
    const FormMetrics metrics = formMetrics(labelWidth, {c.languageMode, c.clickPasteMode, returnStack, c.showStatusIcon, c.launchAtLogin,
                                                         c.autoPaste, c.updateCheckEnabled, c.updateCheckNowButton});
    // The titles are taken by position from 0 to 5, so the order in generalSectionTitles and the
    // indexes used here must change together.
    const std::vector<QString> titles = generalSectionTitles();
    SettingsCard* language = SettingsCards::card({{titles[0], {c.languageMode}}});
    SettingsCard* display = SettingsCards::card({{titles[1], startup}});
    SettingsCard* behaviour = SettingsCards::card({{titles[2], {c.clickPasteMode}}, {titles[3], {returnStack}}, {titles[4], {c.autoPaste}}});
    SettingsCard* updates = SettingsCards::card({{titles[5], {c.updateCheckEnabled, c.updateCheckNowButton, c.updateStatusCaption}}});
    // All four cards get the same title width, so their controls start at the same horizontal
    // position although they are separate cards.
    SettingsCards::setTitleColumn({language, display, behaviour, updates}, labelWidth);
    // Each section builder in this file adds the width its form needs to this shared list. Here it
    // is computed from the measured controls: a label width of 150 and a control width of 300 give
    // 462.
    c.formPaneWidths.push_back(metrics.labelWidth + 12 + metrics.controlWidth);
    // Each callout sits directly under the card it speaks about: the restart note under the
    // language, the login failure under display and startup.
    return {SettingsCards::column({language, c.languageRestartCallout, display, c.loginFailedCallout, behaviour, updates}, 16), metrics};
}

// The order is a contract with makeGeneralSection: language, display and startup, click to paste,
// editor return, behaviour, updates. Inserting a title in the middle shifts the ones after it onto
// the wrong cards.
std::vector<QString> SettingsWindowController::generalSectionTitles() {
    return {tx("settings.system.language"), tx("settings.general.displayStartup"), tx("settings.general.clickPaste"),
            tx("settings.general.editorReturn.label"), tx("settings.general.behavior"), tx("settings.general.updates")};
}

namespace {

// The menu's languages: only those the program has texts for.
std::vector<AppLanguage> offeredLanguages(AppLanguage selected) {
    std::vector<AppLanguage> order = menuOrder(selected, L10n::currentLocale());
    // Filtering comes after ordering, so the remaining languages keep their relative order. A
    // selected language without texts is dropped as well, which is why rebuildLanguagePopup has to
    // cope with a selection it cannot find.
    std::erase_if(order, [](AppLanguage language) { return !L10n::hasTexts(language); });
    return order;
}

}  // namespace

// Rebuilds the whole menu instead of just moving the selection, because the order of the entries
// is computed from the selected language. If that language is not offered, the first entry is
// shown as selected, while the stored setting stays untouched.
void SettingsWindowController::rebuildLanguagePopup(AppLanguage selected) {
    Controls& c = *c_;
    if (!c.languageMode) return;
    c.languageOrder = offeredLanguages(selected);
    c.languageMode->clear();
    for (AppLanguage language : c.languageOrder) c.languageMode->addItem(QString::fromStdString(title(language)));
    auto it = std::find(c.languageOrder.begin(), c.languageOrder.end(), selected);
    c.languageMode->setCurrentIndex(it == c.languageOrder.end() ? 0 : int(it - c.languageOrder.begin()));
}

// The note shows while the stored language resolves to another code than the one the running
// program has loaded. Choosing the active language again therefore takes the note away without a
// restart.
void SettingsWindowController::updateLanguageCallout() {
    if (!c_->languageRestartCallout) return;
    const bool hidden = L10n::resolve(Config::current().language) == L10n::activeCode();
    // Stops here when nothing changes, so that an ordinary reload does not resize the window.
    // isHidden reports the widget's own flag, so the comparison also holds while the window itself
    // is not on screen.
    if (c_->languageRestartCallout->isHidden() == hidden) return;
    c_->languageRestartCallout->setHidden(hidden);
    if (c_->window && c_->window->isVisible()) adjustWindowHeight(selectedPaneTab());
}

void SettingsWindowController::handleLanguage(int index) {
    // The row has to be read against the order built for the language still stored, since that is
    // the order the menu shows. Computing it after the write could give another order and turn the
    // same row into a different language.
    const std::vector<AppLanguage> order = offeredLanguages(Config::current().language);
    if (index < 0 || index >= int(order.size())) return;
    const AppLanguage chosen = order[size_t(index)];
    const Config before = settingsWrite([chosen](Config& config) { config.language = chosen; });
    rebuildLanguagePopup(chosen);
    updateLanguageCallout();
    // The new language is resolved to a concrete code first, and both sides are brought to the
    // dictionary's canonical form, so that two spellings of one language do not raise the
    // question. The previous target comes from the record before the write.
    offerDictionaryLanguage(DictionaryStore::canonicalLanguage(L10n::resolve(chosen)),
                            DictionaryStore::canonicalLanguage(before.dictionaryTargetLanguage));
}

// The dictionary is kept per language: after the interface language changed, the user may want
// the words learnt from now on to go to the new language's dictionary, or keep the old one.
void SettingsWindowController::offerDictionaryLanguage(const std::string& language, const std::string& previous) {
    // There is nothing to ask when the dictionary already uses this language, and without a window
    // there is nothing to attach the question to. In both cases the dictionary target stays as it
    // is.
    if (language == previous || !c_->window) return;
    auto* alert = new QMessageBox(c_->window);
    alert->setObjectName("dictionaryTargetOffer");
    // The alert is opened without blocking and deletes itself when closed, so the answer arrives
    // through buttonClicked and not as a return value.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Information);
    alert->setText(tx("settings.system.language.dictionaryTarget.title"));
    alert->setInformativeText(tx("settings.system.language.dictionaryTarget.body", {Config::languageName(language)}));
    QPushButton* update = alert->addButton(tx("settings.system.language.dictionaryTarget.update"), QMessageBox::AcceptRole);
    QPushButton* keep = alert->addButton(tx("settings.system.language.dictionaryTarget.keep"), QMessageBox::RejectRole);
    alert->setDefaultButton(update);
    // Pressing Escape counts as keeping the old dictionary, so dismissing the question changes no
    // setting.
    alert->setEscapeButton(keep);
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // The alert is also the context object of the connection, so the handler goes away together
    // with it. The update pointer is only compared, never dereferenced, and language is captured
    // by value because the caller's string is gone by the time the user answers.
    QObject::connect(alert, &QMessageBox::buttonClicked, alert, [weak, update, language](QAbstractButton* button) {
        auto self = weak.lock();
        if (button != update || !self) return;
        settingsWrite([&language](Config& config) { config.dictionaryTargetLanguage = language; });
        // The Dictionary pane follows: it shows the language now stored.
        if (SettingsDictionaryTab* pane = (*self)->dictionaryPane()) {
            // The pane first switches to the stored language and then loads the document. In the
            // opposite order it would load while the earlier language is still selected.
            pane->selectTargetLanguage(Config::reload().dictionaryTargetLanguage);
            pane->loadTargetDocument();
        }
    });
    c_->openSheet = alert;
    alert->open();
}

// Takes the record as an argument, so that applyToControls can show the values it is loading. Any
// mode other than newline gets the commit caption.
void SettingsWindowController::updateEditorReturnCaption(const Config& config) {
    if (!c_->editorReturnCaption) return;
    c_->editorReturnCaption->setText(tx(config.editorReturnMode == EditorReturnMode::newline
                                            ? "settings.general.editorReturn.caption.newline"
                                            : "settings.general.editorReturn.caption.commit"));
}

// Reads the update state from its file on each call, not from the settings record. Failure is
// tested first, then never checked, then the last good check.
void SettingsWindowController::refreshUpdateStatus() {
    if (!c_->updateStatusCaption) return;
    const UpdateState state = UpdateState::load(Paths::homeLocation() / UpdateState::fileName);
    auto when = [](int64_t ms) {
        return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat).toStdString();
    };
    // A check that failed after the last good one says so, and why.
    if (state.lastFailedCheckMs > 0 && state.lastFailedCheckMs >= state.lastCheckMs) {
        c_->updateStatusCaption->setText(tx("settings.general.updates.status.failed",
                                            {when(state.lastFailedCheckMs), L10n::localized("update.failure." + state.lastFailure)}));
        return;
    }
    if (state.lastCheckMs < 1) {
        c_->updateStatusCaption->setText(tx("settings.general.updates.status.never"));
        return;
    }
    c_->updateStatusCaption->setText(tx("settings.general.updates.status.last", {when(state.lastCheckMs)}));
}

bool SettingsWindowController::applyLoginItem(bool enabled) {
    // When the system already has the wanted state there is nothing to change, and a failure note
    // left from an earlier attempt is taken down.
    if (enabled == LoginItem::isEnabled()) {
        if (c_->loginFailedCallout) c_->loginFailedCallout->hide();
        return true;
    }
    if (!LoginItem::setEnabled(enabled)) {
        if (c_->loginFailedCallout) c_->loginFailedCallout->hide();
        return true;
    }
    setChecked(c_->launchAtLogin, LoginItem::isEnabled());
    if (c_->loginFailedCallout) c_->loginFailedCallout->show();
    adjustWindowHeight(selectedPaneTab());
    return false;
}

// Stores what the system reports afterwards, not what was asked for. If the user turns the switch
// on but the login item is still off, false is stored and the box goes back to unchecked, so the
// setting and the screen agree with the system.
void SettingsWindowController::setLaunchAtLogin(bool enabled) {
    applyLoginItem(enabled);
    const bool real = LoginItem::isEnabled();
    settingsWrite([real](Config& config) { config.launchAtLogin = real; });
    setChecked(c_->launchAtLogin, real);
}

// The default values come from a freshly constructed Config. The login item is not part of this
// reset, while the update interval is, although it has no control in this section.
void SettingsWindowController::resetGeneralClipboardRows() {
    const Config defaults;
    const Config before = settingsWrite([&defaults](Config& config) {
        config.language = defaults.language;
        config.showStatusIcon = defaults.showStatusIcon;
        config.clickPasteMode = defaults.clickPasteMode;
        config.autoPaste = defaults.autoPaste;
        config.editorReturnMode = defaults.editorReturnMode;
        config.updateCheckEnabled = defaults.updateCheckEnabled;
        config.updateCheckIntervalHours = defaults.updateCheckIntervalHours;
    });
    const Config now = Config::current();
    // Loading the controls emits neither clicked nor activated, so the handlers that normally call
    // the hooks stay silent. The status icon hook is therefore called by hand below, and only if
    // its value really changed.
    applyToControls(now);
    if (before.showStatusIcon != now.showStatusIcon && onShowStatusIconChanged)
        onShowStatusIconChanged(now.showStatusIcon);
    // The reset can show or hide the restart note and change the length of captions, so the height
    // is fitted again at the end.
    adjustWindowHeight(SettingsTab::general);
}

// ---- Appearance ----

std::pair<QWidget*, FormMetrics> SettingsWindowController::makeAppearanceSection(double labelWidth) {
    Controls& c = *c_;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    c.appearanceMode = popUp({"appearance.system", "appearance.light", "appearance.dark"},
                             "settings.system.appearance.tip", [](int index) {
                                 if (index < 0 || index > 2) return;
                                 settingsWrite([index](Config& config) { config.appearance = appearanceCases[size_t(index)]; });
                                 // The choice is stored and also applied at once, so the new look
                                 // does not wait for the next load of the settings.
                                 AppAppearanceApply::apply(appearanceCases[size_t(index)]);
                             });
    c.backgroundOpacity = new LiveDragSlider();
    c.backgroundOpacity->setOrientation(Qt::Horizontal);
    c.backgroundOpacity->setRange(0, 100);
    // A placeholder position until applyToControls loads the stored strength. It is set before the
    // connection below exists, so it neither calls the hook nor writes a setting.
    c.backgroundOpacity->setValue(50);
    c.backgroundOpacity->setFixedWidth(140);
    c.backgroundOpacity->setToolTip(tx("settings.general.backgroundOpacity.tip"));
    c.backgroundOpacity->setObjectName("backgroundOpacity");
    c.backgroundOpacityValueLabel = SettingsUI::caption("50%");
    // The fixed width keeps the row from shifting while the number changes between one and three
    // digits.
    c.backgroundOpacityValueLabel->setFixedWidth(36);
    c.backgroundOpacityValueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // While a drag lasts only the label and the live hook follow; the value is stored once at its end.
    QObject::connect(c.backgroundOpacity, &QSlider::valueChanged, c.backgroundOpacity, [weak](int value) {
        auto self = weak.lock();
        if (!self) return;
        SettingsWindowController& s = **self;
        // QSlider emits valueChanged for setValue too, unlike the signals used for the checkboxes
        // and menus. Without this check, merely loading the settings would call the live hook and
        // write the value back.
        if (s.c_->loadingControls) return;
        s.c_->backgroundOpacityValueLabel->setText(QString::number(value) + "%");
        if (s.onBackgroundOpacityChanged) s.onBackgroundOpacityChanged(value / 100.0);
        // Changes made without a drag have no drag end to wait for, so they are stored
        // immediately.
        if (!s.c_->backgroundOpacity->isDragging) s.persistBackgroundOpacity();
    });
    c.backgroundOpacity->onDragEnd = [weak] {
        if (auto self = weak.lock()) (*self)->persistBackgroundOpacity();
    };
    auto* sliderStack = SettingsUI::horizontal({c.backgroundOpacity, c.backgroundOpacityValueLabel}, 6);
    const FormMetrics metrics = formMetrics(labelWidth, {c.appearanceMode, sliderStack});
    SettingsCard* card = SettingsCards::card({{tx("settings.system.appearance"), {c.appearanceMode}},
                                              {tx("settings.general.backgroundOpacity"), {sliderStack}}});
    SettingsCards::setTitleColumn({card}, labelWidth);
    c.formPaneWidths.push_back(metrics.labelWidth + 12 + metrics.controlWidth);
    return {SettingsCards::column({card}, 16), metrics};
}

// The slider works in whole percent while the record holds a fraction: position 37 is stored as
// 0.37. applyToControls does the reverse conversion.
void SettingsWindowController::persistBackgroundOpacity() {
    const double strength = c_->backgroundOpacity->value() / 100.0;
    settingsWrite([strength](Config& config) { config.backgroundStrength = strength; });
}

void SettingsWindowController::resetAppearanceClipboardRows() {
    const Config defaults;
    const Config before = settingsWrite([&defaults](Config& config) {
        config.appearance = defaults.appearance;
        config.backgroundStrength = defaults.backgroundStrength;
    });
    const Config now = Config::current();
    applyToControls(now);
    // applyToControls moves the slider with loadingControls set, which silences its handler. The
    // window would keep the old background if the hook were not called here.
    if (before.backgroundStrength != now.backgroundStrength && onBackgroundOpacityChanged)
        onBackgroundOpacityChanged(now.backgroundStrength);
}

// ---- History ----

QWidget* SettingsWindowController::makeHistorySection() {
    Controls& c = *c_;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    auto act = [weak](auto work) {
        return [weak, work](auto... args) {
            if (auto self = weak.lock()) work(**self, args...);
        };
    };
    c.historyMaxCount = new NumberRow(10, 10000, 1000, 10, tx("settings.general.unit.entries"), [](int64_t value) {
        // The whole record is saved, so it is reloaded first. That way the other settings are
        // written back as last stored and not from an older copy.
        Config config = Config::reload();
        config.historyMaxCount = value;
        config.save();
    });
    c.historyMaxCount->field->setObjectName("historyMaxCount");
    // The tooltip repeats the 10 and 10000 passed to NumberRow above, so the two places must
    // change together.
    c.historyMaxCount->field->setToolTip(tx("settings.general.range.tip", {int64_t(10), int64_t(10000)}));
    c.historyTTL = popUp({"settings.storage.ttl.off", "settings.storage.ttl.day1", "settings.storage.ttl.days7",
                          "settings.storage.ttl.days30", "settings.storage.ttl.days90", "settings.storage.ttl.year1"},
                         "settings.storage.ttl.tip", act([](SettingsWindowController& s, int index) {
                             // Unlike the sort order, this choice is not stored directly. A
                             // shorter period can delete entries, so chooseHistoryTTL decides
                             // whether to ask first.
                             if (index >= 0 && index < 6) s.chooseHistoryTTL(ttlCases[size_t(index)]);
                         }));
    c.historyTTL->setObjectName("historyTTL");
    c.historySortOrder = popUp({"settings.storage.sortOrder.lastCopiedAt", "settings.storage.sortOrder.firstCopiedAt",
                                "settings.storage.sortOrder.copyCount"},
                               "settings.storage.sortOrder.tip", [](int index) {
                                   if (index < 0 || index > 2) return;
                                   settingsWrite([index](Config& config) { config.historySortOrder = sortCases[size_t(index)]; });
                               });
    c.ocrEnabled = checkbox("settings.storage.ocrEnabled", [](bool on) {
        settingsWrite([on](Config& config) { config.ocrEnabled = on; });
    });
    c.separateDictationHistory = checkbox("settings.storage.separateDictation", act([](SettingsWindowController& s, bool on) {
        s.setSeparateDictationHistory(on);
    }));
    c.saveDictationAudio = checkbox("settings.storage.saveAudio", [](bool on) {
        settingsWrite([on](Config& config) { config.saveDictationAudio = on; });
    });
    c.openPopupButton = smallButton("settings.general.openPopup", "magnifyingglass", "settings.general.openPopup.tip",
                                    act([](SettingsWindowController& s) { if (s.onOpenPopup) s.onOpenPopup(); }));
    c.deleteAllHistoryButton = smallButton("settings.storage.deleteAll", "trash", "settings.storage.deleteAll.tip",
                                           act([](SettingsWindowController& s) { s.handleDeleteAllHistory(); }));
    SettingsPalette::setTextColor(*c.deleteAllHistoryButton, &SettingsPalette::destructive);
    std::vector<QWidget*> dictationRow{c.separateDictationHistory, smallCaption(tx("settings.storage.separateDictation.caption"))};
    // The flag is read once, while the section is being built. With the flag off the audio box
    // stays out of the card and hidden, but it still exists, so applyToControls can go on setting
    // it.
    if (Config::current().showBetaSettingsPanes) {
        dictationRow.push_back(c.saveDictationAudio);
        dictationRow.push_back(smallCaption(tx("settings.storage.saveAudio.caption")));
    } else {
        c.saveDictationAudio->hide();
    }
    SettingsCard* card = SettingsCards::card({
        {tx("settings.general.historyMaxCount"), {c.historyMaxCount->container}},
        {tx("settings.storage.ttl"), {c.historyTTL, smallCaption(tx("settings.storage.ttl.caption"))}},
        {tx("settings.storage.sortOrder"), {c.historySortOrder, smallCaption(tx("settings.storage.sortOrder.caption"))}},
        {tx("settings.storage.textRecognition"), {c.ocrEnabled, smallCaption(tx("settings.storage.ocrEnabled.caption"))}},
        {tx("settings.storage.dictation"), dictationRow},
        {tx("settings.storage.actions"), {SettingsUI::horizontal({c.openPopupButton, c.deleteAllHistoryButton}, 8)}},
    });
    // This section gives a fixed width, where the general and appearance sections measure their
    // controls.
    c.formPaneWidths.push_back(470);
    return SettingsCards::column({card}, 16);
}

QWidget* SettingsWindowController::makeRecordingToggleGroup() {
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // Pausing goes through setHistoryPaused and not a plain write, because resuming also has to
    // settle other history settings.
    c_->historyPaused = checkbox("settings.storage.pauseRecording", [weak](bool on) {
        if (auto self = weak.lock()) (*self)->setHistoryPaused(on);
    });
    QLabel* hint = smallCaption(tx("settings.storage.pauseRecording.hint"));
    auto* info = new SettingsInfoButton(tx("settings.storage.pauseRecording.caption"),
                                        tx("settings.storage.pauseRecording.hint.a11y"));
    return SettingsCards::column({c_->historyPaused, SettingsUI::horizontal({hint, info}, 6)}, 6);
}

QWidget* SettingsWindowController::makeScreenCaptureToggleGroup() {
    std::weak_ptr<SettingsWindowController*> weak = self_;
    c_->hideFromScreenCapture = checkbox("settings.storage.hideFromScreenCapture", [weak](bool on) {
        auto self = weak.lock();
        if (!self) return;
        // The new value is written before the hook is called. The hook receives no argument, so
        // whoever handles it has to look the value up.
        const Config before = settingsWrite([on](Config& config) { config.hideFromScreenCapture = on; });
        if (before.hideFromScreenCapture != on && (*self)->onHideFromScreenCaptureChanged)
            (*self)->onHideFromScreenCaptureChanged();
    });
    // Only the control is disabled here and the stored setting is left alone. applyToControls
    // combines the setting with the same capability test, so a stored true still shows as
    // unchecked on such a desktop.
    if (!ScreenCapture::canHideWindows()) {
        // A promise the desktop cannot keep is not made: the switch is off, unavailable, and says why.
        c_->hideFromScreenCapture->setEnabled(false);
        QLabel* unavailable = smallCaption(tx("settings.storage.hideFromScreenCapture.unavailable"));
        unavailable->setObjectName("hideFromScreenCaptureUnavailable");
        return SettingsCards::column({c_->hideFromScreenCapture, unavailable}, 6);
    }
    QLabel* hint = smallCaption(tx("settings.storage.hideFromScreenCapture.hint"));
    auto* info = new SettingsInfoButton(tx("settings.storage.hideFromScreenCapture.caption"),
                                        tx("settings.storage.hideFromScreenCapture.hint.a11y"));
    return SettingsCards::column({c_->hideFromScreenCapture, SettingsUI::horizontal({hint, info}, 6)}, 6);
}

// Runs after the menu already shows the new row. Each way out must therefore either apply the
// period or put the menu back to the stored one.
void SettingsWindowController::chooseHistoryTTL(HistoryTTL ttl) {
    const Config stored = Config::current();
    if (ttl == stored.historyTTL) return;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Counts the entries the new period would remove right now. With none affected the change is
    // applied without a question, so a confirmation appears only when something would be deleted.
    const int expiring = history_.countExpiring(ttl, now);
    if (expiring == 0) {
        applyHistoryTTL(ttl);
        return;
    }
    // Without a window nobody can be asked, so nothing is deleted and the menu returns to the
    // stored period.
    if (!c_->window) {
        selectCase(c_->historyTTL, ttlCases, stored.historyTTL);
        return;
    }
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // The period comes from ttlCases by way of the menu handler, so the search finds it and the
    // index stays within ttlKeys. A caller passing a value outside that array would read past the
    // end of the keys.
    const auto index = size_t(std::find(ttlCases.begin(), ttlCases.end(), ttl) - ttlCases.begin());
    static constexpr const char* ttlKeys[] = {"settings.storage.ttl.off",    "settings.storage.ttl.day1",
                                              "settings.storage.ttl.days7",  "settings.storage.ttl.days30",
                                              "settings.storage.ttl.days90", "settings.storage.ttl.year1"};
    c_->openSheet = Alerts::confirmDestructive(
        L10n::localizedCount("settings.storage.ttl.confirm.title", "settings.storage.ttl.confirm.title.one", int64_t(expiring), {int64_t(expiring)}),
        L10n::localized("settings.storage.ttl.confirm.body", {L10n::localized(ttlKeys[index])}),
        L10n::localized("settings.storage.ttl.confirm.delete"), nullptr, *c_->window, [weak, ttl](bool confirmed) {
            auto self = weak.lock();
            if (!self) return;
            if (confirmed) (*self)->applyHistoryTTL(ttl);
            else selectCase((*self)->c_->historyTTL, ttlCases, Config::current().historyTTL);
        });
}

// The order matters: removeExpired takes no period, so the new one must already be stored when it
// runs. The menu is then set from the record, so it shows what was really stored.
void SettingsWindowController::applyHistoryTTL(HistoryTTL ttl) {
    settingsWrite([ttl](Config& config) { config.historyTTL = ttl; });
    history_.removeExpired();
    selectCase(c_->historyTTL, ttlCases, Config::current().historyTTL);
}

// The Basic page is refreshed together with this section's checkbox, so the two do not show
// different states. Both are set from the stored record, and setChecked emits no clicked, so this
// does not call itself again.
void SettingsWindowController::setSeparateDictationHistory(bool on) {
    settingsWrite([on](Config& config) { config.separateDictationHistory = on; });
    setChecked(c_->separateDictationHistory, Config::current().separateDictationHistory);
    if (SettingsBasicPage* page = basicPage()) page->apply(Config::current());
}

void SettingsWindowController::setHistoryPaused(bool paused) {
    const Config before = settingsWrite([paused](Config& config) {
        config.historyPaused = paused;
        // Pausing changes just the one flag. Resuming also cancels a pending skip of the next
        // entry and records that the user chose to have a clipboard history, which clears an
        // earlier refusal.
        if (paused) return;
        config.historySkipNext = false;
        config.clipboardHistoryChoiceMade = true;
        config.clipboardHistoryDeclined = false;
    });
    setChecked(c_->historyPaused, Config::current().historyPaused);
    if (SettingsBasicPage* page = basicPage()) page->apply(Config::current());
    // Called last, when the record and the controls already agree, and only if the flag really
    // changed.
    if (before.historyPaused != paused && onHistoryPausedChanged) onHistoryPausedChanged();
}

// ---- AI access ----

QWidget* SettingsWindowController::makeAISection() {
    Controls& c = *c_;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // The switches in this section just store a flag and need nothing from the controller, so
    // their handlers do not capture it. The setup button opens a window and therefore does.
    c.apiEnabled = checkbox("settings.ai.enable", [](bool on) {
        settingsWrite([on](Config& config) { config.apiEnabled = on; });
    });
    c.apiAllowWrite = checkbox("settings.ai.allowWrite", [](bool on) {
        settingsWrite([on](Config& config) { config.apiAllowWrite = on; });
    });
    c.apiAllowDelete = checkbox("settings.ai.allowDelete", [](bool on) {
        settingsWrite([on](Config& config) { config.apiAllowDelete = on; });
    });
    c.apiSecretDetection = checkbox("settings.ai.secretDetection", [](bool on) {
        settingsWrite([on](Config& config) { config.apiSecretDetection = on; });
    });
    c.apiSetupButton = smallButton("settings.ai.showSetup", "terminal", "settings.ai.showSetup.tip", [weak] {
        if (auto self = weak.lock()) (*self)->handleShowAPISetup();
    });
    SettingsCard* connection = SettingsCards::card({{tx("settings.ai.connection"), {c.apiEnabled, c.apiSetupButton}}});
    SettingsCard* operations = SettingsCards::card(
        {{tx("settings.ai.operations"), {c.apiAllowWrite, c.apiAllowDelete, smallCaption(tx("settings.ai.deleteCaption"))}}});
    SettingsCard* safety = SettingsCards::card(
        {{tx("settings.ai.safety"), {c.apiSecretDetection, smallCaption(tx("settings.ai.secretCaption"))}}});
    c.formPaneWidths.push_back(470);
    return SettingsCards::column({connection, operations, safety}, 16);
}

// The quotes keep a path with spaces together as one shell argument: for /opt/my tools/varnoli the
// command ends in "/opt/my tools/varnoli" mcp.
std::string SettingsWindowController::mcpSetupCommand(const std::string& programPath) {
    return "claude mcp add varnoli -- \"" + programPath + "\" mcp";
}

void SettingsWindowController::handleShowAPISetup() {
    if (!c_->window) return;
    // The small command a client starts lies beside the whole program.
    std::string program = "varnoli";
    const QString self = QCoreApplication::applicationFilePath();
    if (!self.isEmpty()) {
        const QString beside = QFileInfo(self).dir().filePath("varnoli");
        // Covers an installation with the program two levels below the prefix: from
        // /usr/lib/varnoli this leads to /usr/bin/varnoli. The canonical path is used for it, so
        // the shown command contains no parent steps. A copy directly beside the program takes
        // precedence.
        const QString installed = QFileInfo(self).dir().filePath("../../bin/varnoli");
        if (QFileInfo(beside).isExecutable()) program = QFileInfo(beside).absoluteFilePath().toStdString();
        else if (QFileInfo(installed).isExecutable()) program = QFileInfo(installed).canonicalFilePath().toStdString();
    }
    auto* alert = new QMessageBox(c_->window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setText(tx("settings.ai.setup.title"));
    alert->setInformativeText(tx("settings.ai.setup.body"));
    alert->addButton(tx("common.close"), QMessageBox::AcceptRole);
    auto* command = new QLabel(QString::fromStdString(mcpSetupCommand(program)));
    command->setObjectName("mcpSetupCommand");
    // The text can be selected with the mouse, so that the user can copy the command instead of
    // typing it.
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command->setWordWrap(true);
    command->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    command->setFixedWidth(380);
    // QMessageBox arranges its parts in a grid. rowCount() is the first row after the existing
    // ones, so the command goes below the buttons and text already there and spans the full width.
    if (auto* grid = qobject_cast<QGridLayout*>(alert->layout()))
        grid->addWidget(command, grid->rowCount(), 0, 1, grid->columnCount());
    c_->openSheet = alert;
    alert->open();
}

// ---- Remote paste ----

QWidget* SettingsWindowController::makeRemotePasteSection() {
    Controls& c = *c_;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // Shared by the two client switches. It reads the current record when called, so each switch
    // has to write its setting first.
    auto captions = [weak] {
        if (auto self = weak.lock()) (*self)->updateRemoteClientCaptions(Config::current());
    };
    c.remotePasteEnabled = checkbox("settings.remotePaste.enable", [](bool on) {
        settingsWrite([on](Config& config) { config.remotePasteEnabled = on; });
    });
    c.remotePasteHostField = SettingsUI::textField(260, tx("settings.remotePaste.host.placeholder"), "remotePasteHost");
    c.remotePasteHostField->setToolTip(tx("settings.remotePaste.host.tip"));
    QObject::connect(c.remotePasteHostField, &QLineEdit::editingFinished, c.remotePasteHostField, [weak] {
        if (auto self = weak.lock()) (*self)->handleRemotePasteHost();
    });
    c.remotePasteRDPEnabled = checkbox("settings.remotePaste.windowsApp.enable", [captions](bool on) {
        settingsWrite([on](Config& config) { config.remotePasteRDPEnabled = on; });
        captions();
    });
    c.remotePasteRustDeskEnabled = checkbox("settings.remotePaste.rustdesk.enable", [captions](bool on) {
        settingsWrite([on](Config& config) { config.remotePasteRustDeskEnabled = on; });
        captions();
    });
    c.remotePasteMenuEnabled = checkbox("settings.remotePaste.menuEnable", [](bool on) {
        settingsWrite([on](Config& config) { config.remotePasteMenuEnabled = on; });
    });
    c.relayEnabled = checkbox("settings.remotePaste.receiveEnable", [weak](bool on) {
        settingsWrite([on](Config& config) { config.relayEnabled = on; });
        // The setting is stored even if the controller is gone; only the notification depends on
        // it. The write comes first so that the relay settings are up to date when the hook runs.
        if (auto self = weak.lock(); self && (*self)->onRelayConfigChanged) (*self)->onRelayConfigChanged();
    });
    c.remotePasteRDPEnabledCaption = smallCaption({});
    c.remotePasteRustDeskEnabledCaption = smallCaption({});
    // The two captions have no text until this call, so it has to come after both labels are
    // created.
    updateRemoteClientCaptions(Config::current());
    // Bold and wrapping like a heading, so that it spans the column and takes the lines it needs.
    QLabel* note = SettingsGroupHeading::make(tx("settings.remotePaste.beta"));
    SettingsPalette::setTextColor(*note, &SettingsPalette::warning);
    std::vector<QWidget*> column{
        note,
        SettingsCards::card({{tx("settings.remotePaste.connection"),
                              {c.remotePasteEnabled, smallCaption(tx("settings.remotePaste.caption")),
                               smallCaption(tx("settings.remotePaste.portal.caption"))}},
                             {tx("settings.remotePaste.host"),
                              {c.remotePasteHostField, smallCaption(tx("settings.remotePaste.host.caption"))}}}),
        SettingsCards::card({{tx("settings.remotePaste.windowsApp"), {c.remotePasteRDPEnabled, c.remotePasteRDPEnabledCaption}}}),
        SettingsCards::card({{tx("settings.remotePaste.rustdesk"),
                              {c.remotePasteRustDeskEnabled, c.remotePasteRustDeskEnabledCaption}}}),
        SettingsCards::card({{tx("settings.remotePaste.contextMenu"),
                              {c.remotePasteMenuEnabled, smallCaption(tx("settings.remotePaste.menuEnable.caption"))}}}),
        SettingsCards::card({{tx("settings.remotePaste.receive"),
                              {c.relayEnabled, smallCaption(tx("settings.remotePaste.receiveEnable.caption"))}}}),
    };
    c.formPaneWidths.push_back(470);
    return SettingsCards::column(column, 16);
}

// Each caption is checked separately because applyToControls calls this whether or not the remote
// paste section exists.
void SettingsWindowController::updateRemoteClientCaptions(const Config& config) {
    if (c_->remotePasteRDPEnabledCaption)
        c_->remotePasteRDPEnabledCaption->setText(tx(config.remotePasteRDPEnabled ? "settings.remotePaste.windowsApp.caption.on"
                                                                                 : "settings.remotePaste.windowsApp.caption.off"));
    if (c_->remotePasteRustDeskEnabledCaption)
        c_->remotePasteRustDeskEnabledCaption->setText(tx(config.remotePasteRustDeskEnabled
                                                              ? "settings.remotePaste.rustdesk.caption.on"
                                                              : "settings.remotePaste.rustdesk.caption.off"));
}

// editingFinished comes both on Return and when the field loses focus, so one edit can arrive here
// twice. The comparison with the stored host stops the second call before it writes or notifies
// again.
void SettingsWindowController::handleRemotePasteHost() {
    if (!c_->remotePasteHostField) return;
    const std::string host = c_->remotePasteHostField->text().trimmed().toStdString();
    // The trimmed text is put back into the field, so what the user sees is what gets stored. This
    // happens even when the host itself is unchanged and only spaces were added.
    c_->remotePasteHostField->setText(QString::fromStdString(host));
    if (host == Config::current().remotePasteHost) return;
    settingsWrite([&host](Config& config) { config.remotePasteHost = host; });
    if (onRelayConfigChanged) onRelayConfigChanged();
}

// ---- Loading ----

void SettingsWindowController::applyToControls(const Config& config) {
    Controls& c = *c_;
    // Silences the slider handler until the end of this method. A return added in between would
    // leave the flag set, and later slider movements would then be ignored.
    c.loadingControls = true;
    if (c.historyMaxCount) c.historyMaxCount->setValue(config.historyMaxCount);
    selectCase(c.historyTTL, ttlCases, config.historyTTL);
    selectCase(c.historySortOrder, sortCases, config.historySortOrder);
    if (ignoredAppsPane_) ignoredAppsPane_->apply(config);
    setChecked(c.ocrEnabled, config.ocrEnabled);
    setChecked(c.separateDictationHistory, config.separateDictationHistory);
    setChecked(c.saveDictationAudio, config.saveDictationAudio);
    setChecked(c.historyPaused, config.historyPaused);
    // Shows the switch on only if the desktop can really hide windows; the stored wish itself is
    // not changed.
    setChecked(c.hideFromScreenCapture, config.hideFromScreenCapture && ScreenCapture::canHideWindows());
    setChecked(c.apiEnabled, config.apiEnabled);
    setChecked(c.apiAllowWrite, config.apiAllowWrite);
    setChecked(c.apiAllowDelete, config.apiAllowDelete);
    setChecked(c.apiSecretDetection, config.apiSecretDetection);
    setChecked(c.remotePasteEnabled, config.remotePasteEnabled);
    if (c.remotePasteHostField) c.remotePasteHostField->setText(QString::fromStdString(config.remotePasteHost));
    setChecked(c.remotePasteMenuEnabled, config.remotePasteMenuEnabled);
    setChecked(c.remotePasteRDPEnabled, config.remotePasteRDPEnabled);
    setChecked(c.remotePasteRustDeskEnabled, config.remotePasteRustDeskEnabled);
    updateRemoteClientCaptions(config);
    setChecked(c.relayEnabled, config.relayEnabled);
    setChecked(c.autoPaste, config.autoPaste);
    selectCase(c.editorReturnMode, returnCases, config.editorReturnMode);
    updateEditorReturnCaption(config);
    setChecked(c.showStatusIcon, config.showStatusIcon);
    setChecked(c.launchAtLogin, config.launchAtLogin);
    setChecked(c.updateCheckEnabled, config.updateCheckEnabled);
    // Comes from the update state file and not from config, so reloading the controls also picks
    // up the result of a check made since.
    refreshUpdateStatus();
    rebuildLanguagePopup(config.language);
    // Compares against Config::current() and not the record passed in. Callers must therefore have
    // stored their changes first, as both reset methods do.
    updateLanguageCallout();
    selectCase(c.clickPasteMode, clickCases, config.clickPasteMode);
    if (c.backgroundOpacity) {
        // Rounding is needed because the product can fall just short of the whole number: 0.29 *
        // 100 gives 28.999999999999996 in a double, which a plain cast would turn into 28. With
        // lround the slider returns to 29.
        const int value = int(std::lround(config.backgroundStrength * 100));
        c.backgroundOpacity->setValue(value);
        // The label is set here because the slider handler, which normally does it, returns early
        // during loading.
        c.backgroundOpacityValueLabel->setText(QString::number(value) + "%");
    }
    selectCase(c.appearanceMode, appearanceCases, config.appearance);
    // Loading also applies the look, so a reset takes effect at once. This is skipped while the
    // appearance section has not been built.
    if (c.appearanceMode) AppAppearanceApply::apply(config.appearance);
    applyShortcutRows(config);
    if (SettingsBasicPage* page = basicPage()) page->apply(config);
    c.loadingControls = false;
}

}  // namespace varnoli
