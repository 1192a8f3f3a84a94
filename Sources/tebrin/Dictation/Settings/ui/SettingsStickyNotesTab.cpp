// The sticky-notes pane: its cards, the stores of its five settings, and the trash line with its
// reopen and delete buttons.
#include "tebrin/Dictation/Settings/ui/SettingsStickyNotesTab.h"

#include "tebrin/Dictation/HUD/HUDColorPreset.h"
#include "tebrin/Dictation/Keys/HotkeyHolder.h"
#include "tebrin/Dictation/Settings/ui/EmbeddedKeys.h"
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"
#include "tebrin/Settings/SettingsPanes.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace varnoli {
namespace {

// The stored mode's title key.
const char* stickyModeTitleKey(std::string_view mode) {
    // Only "off" and "auto" are matched by name; anything else gets the title of the always mode,
    // so a mode newly added to the settings would carry that title until it has a line here.
    if (mode == "off") return "dictation.settings.appearance.sticky.mode.off";
    if (mode == "auto") return "dictation.settings.appearance.sticky.mode.fallback";
    return "dictation.settings.appearance.sticky.mode.always";
}

// A pop-up named on the accessibility bus by its row's title.
QComboBox* stickyPopUp(const char* titleKey, const std::vector<QString>& titles) {
    auto* box = new QComboBox();
    box->setAccessibleName(tx(titleKey));
    for (const QString& title : titles) box->addItem(title);
    return box;
}

}  // namespace

// The order matters: self_ exists before the body because the closures made here and in
// makeControls take weak pointers to it, and build comes last because it lays out the controls and
// the key rows made before it.
SettingsStickyNotesTab::SettingsStickyNotesTab(bool showsKey)
    : reset_(std::make_shared<SettingsStickyNotesReset>()), self_(std::make_shared<SettingsStickyNotesTab*>(this)) {
    // The callback is looked up when a save fails, not copied now, so the owner can set
    // onSaveFailed after construction.
    reset_->onSaveFailed = weakly([](SettingsStickyNotesTab& pane) {
        if (pane.onSaveFailed) pane.onSaveFailed();
    });
    // Written out by hand because weakly only wraps work that takes no further argument, and this
    // closure has to pass the config on.
    reset_->loadValues = [weak = std::weak_ptr(self_)](const Config& config) {
        if (auto self = weak.lock()) (*self)->loadValues(config);
    };
    // Without a key row, keys stays null, which build, loadValues and endEditing each check for.
    if (showsKey) keys = makeEmbeddedKeys(self_);
    makeControls();
    view_ = build();
}

SettingsStickyNotesTab::~SettingsStickyNotesTab() {
    // Dropped first, so that a closure run during the teardown finds its weak pointer empty. The
    // board's notices stop next, before the labels and buttons they would update are deleted with
    // the view.
    self_.reset();
    boardObserver.cancel();
    // view_ is a QPointer: if a parent widget has already deleted the view it reads null, and
    // deleting null does nothing.
    delete view_.data();
}

std::function<void()> SettingsStickyNotesTab::weakly(std::function<void(SettingsStickyNotesTab&)> work) {
    // The lock keeps alive only the small cell holding the pane's address, not the pane, so these
    // closures must run on the thread that destroys the pane.
    return [weak = std::weak_ptr(self_), work = std::move(work)] {
        if (auto self = weak.lock()) work(**self);
    };
}

// The qualified name is needed: a plain resetPlan would find this member, which takes no argument,
// and hide the free function.
std::optional<SettingsResetPlan> SettingsStickyNotesTab::resetPlan() { return varnoli::resetPlan(reset_); }

bool SettingsStickyNotesTab::save(const std::function<void(Config&)>& change) {
    return savePaneSettings(change, onChange, onSaveFailed);
}

std::vector<QString> SettingsStickyNotesTab::stickyModeTitles() {
    std::vector<QString> titles;
    // Titles follow the order of validStickyModes, so a pop-up index is also an index into that
    // array; handleMode and stickyModeIndex depend on this.
    for (std::string_view mode : Config::validStickyModes) titles.push_back(tx(stickyModeTitleKey(mode)));
    return titles;
}

int SettingsStickyNotesTab::stickyModeIndex(const std::string& mode) {
    const auto& modes = Config::validStickyModes;
    const auto found = std::find(modes.begin(), modes.end(), mode);
    return found == modes.end() ? 0 : int(found - modes.begin());
}

// ---- Controls ----

void SettingsStickyNotesTab::makeControls() {
    const Config defaults;
    modePopUp = stickyPopUp("dictation.settings.sticky.when", stickyModeTitles());
    // The activated signal comes only from the user's choice, not from setCurrentIndex, so
    // loadValues can set the pop-up without causing a save. The checkbox uses clicked for the same
    // reason, as setChecked does not emit it.
    QObject::connect(modePopUp, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { handleMode(index); });
    alsoInsert = new SettingsCheckbox(tx("dictation.settings.appearance.sticky.alsoInsert"));
    QObject::connect(alsoInsert, &QCheckBox::clicked, this, [this] { handleAlsoInsert(); });
    std::vector<QString> colours;
    for (const std::string& title : HUDColorPreset::localizedTitles()) colours.push_back(QString::fromStdString(title));
    colorPopUp = stickyPopUp("dictation.settings.appearance.sticky.color", colours);
    QObject::connect(colorPopUp, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { handleColor(index); });
    // The limits appear twice, as numbers and in the hint's literal "(1-200)", so a change to one
    // needs the other. The default only fills the row until loadValues runs.
    maxCount = std::make_unique<VarnoliNumberRow>(
        1, 200, 1, tx("dictation.settings.appearance.sticky.limit.unit"), defaults.stickyMaxCount,
        tx("dictation.settings.appearance.sticky.limit.hint") + "(1-200)", [weak = std::weak_ptr(self_)](int64_t value) {
            if (auto self = weak.lock())
                (*self)->save([value](Config& c) { c.stickyMaxCount = Config::normalizeStickyMaxCount(value); });
        });
    maxCount->field->setAccessibleName(tx("dictation.common.limit"));
    opacity = std::make_unique<VarnoliNumberRow>(
        40, 100, 5, "%", defaults.stickyOpacityPercent, tx("dictation.settings.sticky.opacity.caption") + "(40-100)",
        [weak = std::weak_ptr(self_)](int64_t value) {
            // Opacity goes through the normaliser named for the HUD, so a change to that function
            // also changes what is stored for notes.
            if (auto self = weak.lock())
                (*self)->save([value](Config& c) { c.stickyOpacityPercent = Config::normalizeHUDOpacityPercent(value); });
        });
    opacity->field->setAccessibleName(tx("dictation.settings.appearance.preview.opacity"));
    restoreTrashButton = SettingsUI::button(tx("dictation.settings.sticky.trash.restore"), [this] { handleRestoreTrash(); });
    emptyTrashButton = SettingsUI::button(tx("dictation.settings.sticky.trash.empty"), [this] { handleEmptyTrash(); });
    trashCaption = SettingsUI::caption({});
    // Plain text keeps QLabel from detecting markup in the caption and rendering it.
    trashCaption->setTextFormat(Qt::PlainText);
}

QWidget* SettingsStickyNotesTab::build() {
    std::vector<SettingsCards::FormRow> when{
        {tx("dictation.settings.sticky.when"),
         {modePopUp, SettingsUI::caption(tx("dictation.settings.appearance.sticky.mode.caption.store"))}}};
    if (keys) {
        // The key row is added only if the embedded keys return controls for this command;
        // otherwise the card goes straight to the checkbox.
        if (auto controls = keys->paneRowControls(HotkeyHolder::command("sticky_note"))) {
            controls->push_back(SettingsUI::caption(tx("dictation.settings.hotkeys.sticky.caption")));
            when.push_back({tx("settings.basic.sticky.key"), *controls});
        }
    }
    when.push_back({std::nullopt, {alsoInsert, SettingsUI::caption(tx("dictation.settings.sticky.alsoInsert.caption"))}});
    SettingsCard* look = SettingsCards::card({
        {tx("dictation.settings.appearance.sticky.color"),
         {colorPopUp, SettingsUI::caption(tx("dictation.settings.sticky.color.caption"))}},
        {tx("dictation.settings.appearance.preview.opacity"),
         {opacity->container, SettingsUI::caption(tx("dictation.settings.sticky.opacity.caption"))}},
        {tx("dictation.common.limit"),
         {maxCount->container, SettingsUI::caption(tx("dictation.settings.appearance.sticky.limit.caption"))}},
    });
    SettingsCard* trash = SettingsCards::card(
        {{tx("dictation.settings.sticky.trash.title"),
          {SettingsUI::horizontal({restoreTrashButton, emptyTrashButton}, 6), trashCaption}}});
    return SettingsUI::pane({SettingsCards::card(when), look, trash});
}

// ---- Loading ----

void SettingsStickyNotesTab::loadValues(const Config& config) {
    modePopUp->setCurrentIndex(stickyModeIndex(config.stickyMode));
    alsoInsert->setChecked(config.stickyAlsoInsert);
    const auto& presets = Config::validHUDColorPresets;
    const auto preset = std::find(presets.begin(), presets.end(), config.stickyDefaultColorPreset);
    // An unknown preset selects the first entry on display only; the stored value stays until the
    // user picks a colour.
    colorPopUp->setCurrentIndex(preset == presets.end() ? 0 : int(preset - presets.begin()));
    // Clamped to the row's own limits: with 1 to 200, a stored 500 is shown as 200 and a stored 0
    // as 1.
    maxCount->setValue(std::clamp(config.stickyMaxCount, maxCount->minValue, maxCount->maxValue));
    opacity->setValue(std::clamp(config.stickyOpacityPercent, opacity->minValue, opacity->maxValue));
    const std::string mode = Config::normalizeStickyMode(config.stickyMode);
    alsoInsert->setEnabled(mode == "auto" || mode == "always");
    if (keys) keys->loadValues(config);
    refreshTrash();
}

// Settings are read afresh at each showing, which also brings the trash count up to date.
void SettingsStickyNotesTab::paneDidShow() { loadValues(settingsForPanes()); }

void SettingsStickyNotesTab::endEditing() {
    if (keys) keys->endEditing();
}

// ---- Stores ----

void SettingsStickyNotesTab::handleMode(int index) {
    // Checked before the cast to size_t, where an index of -1 would turn into a huge position.
    if (index < 0 || index >= int(Config::validStickyModes.size())) return;
    const std::string mode(Config::validStickyModes[size_t(index)]);
    // The mode is captured by reference, so the change must run before save returns; handleColor's
    // closure owns its copy instead.
    save([&mode](Config& c) { c.stickyMode = mode; });
    // A disabled box keeps its value: it applies again when notes are made once more.
    const std::string normalized = Config::normalizeStickyMode(mode);
    alsoInsert->setEnabled(normalized == "auto" || normalized == "always");
}

void SettingsStickyNotesTab::handleAlsoInsert() {
    save([on = alsoInsert->isChecked()](Config& c) { c.stickyAlsoInsert = on; });
}

void SettingsStickyNotesTab::handleColor(int index) {
    if (index < 0 || index >= int(Config::validHUDColorPresets.size())) return;
    save([preset = std::string(Config::validHUDColorPresets[size_t(index)])](Config& c) {
        c.stickyDefaultColorPreset = preset;
    });
}

// ---- The trash ----

void SettingsStickyNotesTab::refreshTrash() {
    const int count = trashCount ? trashCount() : 0;
    restoreTrashButton->setEnabled(count > 0);
    emptyTrashButton->setEnabled(count > 0);
    trashCaption->setText(tx("dictation.settings.sticky.trash.caption", {std::to_string(count)}));
}

void SettingsStickyNotesTab::handleRestoreTrash() {
    // The count is asked for again at the click, since the button's state dates from the last
    // refresh.
    if (!trashCount || trashCount() <= 0) return;
    if (onRestoreTrash) onRestoreTrash();
    refreshTrash();
}

void SettingsStickyNotesTab::handleEmptyTrash() {
    const int count = trashCount ? trashCount() : 0;
    if (count < 1) return;
    // The answer may come after the pane is gone, hence the weak pointer. Declining leaves trash
    // and caption untouched.
    auto answer = [weak = std::weak_ptr(self_)](bool confirmed) {
        auto self = weak.lock();
        if (!self || !confirmed) return;
        if ((*self)->onEmptyTrash) (*self)->onEmptyTrash();
        (*self)->refreshTrash();
    };
    const QString message = tx("dictation.settings.sticky.trash.confirm.title");
    const QString detail = QString::fromStdString(L10n::localizedCount("dictation.settings.sticky.trash.confirm.body",
                                                                      "dictation.settings.sticky.trash.confirm.body.one",
                                                                      count, {std::to_string(count)}));
    if (confirmDeletion) {
        confirmDeletion(message, detail, std::move(answer));
        return;
    }
    QWidget* window = view_ ? view_->window() : nullptr;
    // A widget without a parent is its own window(), so equality means the pane has not been
    // placed in one; nothing is then asked or deleted.
    if (!window || window == view_.data()) return;  // the question needs a window to stand on
    SettingsUI::confirmationSheet(*window, message, detail, tx("dictation.settings.sticky.trash.confirm.button"),
                                  tx("common.cancel"), std::nullopt, [answer](bool confirmed, bool) { answer(confirmed); });
}

}  // namespace varnoli
