// The appearance pane: its layout in both forms, the application-appearance and menu-bar rows, and
// the HUD rows with their live preview.
#include "tebrin/Dictation/Settings/ui/SettingsAppearanceTab.h"

#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/HUD/ui/HUDContentView.h"
#include "tebrin/Dictation/HUD/ui/ListeningHUDLayout.h"
#include "tebrin/Dictation/HUD/ui/MenuBarIcon.h"
#include "tebrin/Dictation/HUD/ui/PreviewHUD.h"
#include "tebrin/Settings/SettingsPanes.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

#include <cmath>

namespace varnoli {
namespace {

using Appearance = PreviewHUDGeometry::Appearance;

// One row of the icon pop-up: the key is translated when the items are built, and the style
// decides how the item's picture is drawn. The saved style name is not held here, so the index is
// the only link to it.
struct MenuBarIconRow {
    const char* titleKey;
    MenuBarIcon::Style style;
};
// Index by index with Config::validMenuBarIconStyles.
constexpr std::array<MenuBarIconRow, 4> menuBarIconRows{{
    {"dictation.common.microphone", MenuBarIcon::Style::mic},
    {"dictation.settings.appearance.icon.waveform", MenuBarIcon::Style::bars},
    {"dictation.settings.appearance.icon.speechBubble", MenuBarIcon::Style::speech},
    {"dictation.settings.appearance.icon.wek", MenuBarIcon::Style::plain},
}};

// Index by index with hudPositionValues: the row chosen in the pop-up is used directly as an index
// into that array, so both need the same order and length. Row 2, for example, shows the pointer
// title and saves "near_cursor".
constexpr std::array<const char*, 5> hudPositionTitleKeys{
    "dictation.settings.appearance.preview.position.bottom", "dictation.settings.appearance.preview.position.top",
    "dictation.settings.appearance.preview.position.pointer", "dictation.settings.appearance.preview.position.caret",
    "dictation.common.custom"};

// A box counts as the user's own only when both sides are finite and non-zero: 320 by 0 is still
// automatic. handleResetBox relies on this when it writes 0 to both sides.
bool hasCustomBox(const Config& config) {
    return std::isfinite(config.hudWidth) && std::isfinite(config.hudHeight) && config.hudWidth != 0 &&
           config.hudHeight != 0;
}

// Gives the index of the first exact match, or -1 for a value outside the table. Callers that
// select a control turn -1 into row 0, so an unknown saved value still shows a choice.
template <size_t N>
int indexIn(const std::array<std::string_view, N>& values, std::string_view value) {
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value) return int(i);
    return -1;
}

}  // namespace

// ---- Tables ----

std::vector<QString> SettingsAppearanceTab::hudPositionTitles() {
    std::vector<QString> titles;
    for (const char* key : hudPositionTitleKeys) titles.push_back(tx(key));
    return titles;
}

// Tied to the table: if "near_caret" were taken out of hudPositionValues, the hint about it would
// leave the preview's caption too, since a null string appends nothing.
QString SettingsAppearanceTab::caretPositionCaption() {
    return indexIn(hudPositionValues, "near_caret") >= 0 ? tx("dictation.settings.appearance.preview.position.hint")
                                                         : QString();
}

std::vector<QString> SettingsAppearanceTab::ownedByClipboardHalf() {
    return {tx("dictation.settings.appearance.appAppearance"), tx("dictation.settings.appearance.menuBar"),
            tx("dictation.settings.appearance.menuBar.icon")};
}

std::vector<QString> SettingsAppearanceTab::hostedFormTitles() {
    // These keys have to match the titled rows that build() makes in both forms. The shadow row
    // has no title and so is not listed.
    return {tx("dictation.settings.appearance.preview.position"), tx("dictation.settings.appearance.preview.textSize"),
            tx("dictation.settings.appearance.preview.frame"), tx("dictation.settings.appearance.preview.title")};
}

// ---- Construction ----

SettingsAppearanceTab::SettingsAppearanceTab(std::optional<SettingsPaneHost> paneHost)
    : host(std::move(paneHost)), reset_(std::make_shared<SettingsAppearanceReset>()),
      self_(std::make_shared<SettingsAppearanceTab*>(this)) {
    // The reset state is a shared object of its own, so its failure callback reaches the pane
    // through weakly(). It looks up onSaveFailed only when it runs, because the owner can assign
    // that member only after this constructor has returned.
    reset_->host = host;
    reset_->onSaveFailed = weakly([](SettingsAppearanceTab& pane) {
        if (pane.onSaveFailed) pane.onSaveFailed();
    });
    // A first value from the default settings; loadValues and paneDidShow replace it with what is
    // saved.
    overlayEnabled = Config().listeningDisplay != ListeningDisplay::instant;

    appAppearanceSegment = new QButtonGroup(this);
    appAppearanceSegment->setExclusive(true);
    for (const char* key : {"dictation.settings.appearance.theme.system", "dictation.common.light",
                            "dictation.settings.appearance.theme.dark"}) {
        auto* segment = new QPushButton(tx(key));
        segment->setCheckable(true);
        // The id is the number of buttons already in the group, so the segments get 0, 1 and 2,
        // the indices of appAppearanceValues. handleAppAppearance receives that id unchanged.
        appAppearanceSegment->addButton(segment, appAppearanceSegment->buttons().size());
    }
    // idClicked, clicked and activated come from user action only, not from setChecked or
    // setCurrentIndex. That lets loadValues fill the controls without saving anything back.
    QObject::connect(appAppearanceSegment, &QButtonGroup::idClicked, this, [this](int id) { handleAppAppearance(id); });
    showMenuBarIcon = new SettingsCheckbox(tx("dictation.settings.appearance.menuBar.showIcon"));
    QObject::connect(showMenuBarIcon, &QCheckBox::clicked, this, [this] { handleShowMenuBarIcon(); });
    menuBarIconPopUp = new QComboBox();
    menuBarIconPopUp->setObjectName("menuBarIconStyle");
    buildMenuBarIconItems();
    QObject::connect(menuBarIconPopUp, QOverload<int>::of(&QComboBox::activated), this,
                     [this](int) { handleMenuBarIconStyle(); });
    // Has to come before build(), which places the controls made here into the cards.
    makeHUDControls();
    build();
}

SettingsAppearanceTab::~SettingsAppearanceTab() {
    // Dropping the shared pointer first makes each closure that holds it weakly do nothing, so no
    // callback enters the pane while its widgets are being deleted.
    self_.reset();
    // view_ is a QPointer: if a parent widget has already deleted the view, it is null here and
    // the delete does nothing.
    delete view_.data();
}

// Wraps work so that it runs only while the pane lives. The weak pointer is taken from self_ when
// the wrapper is made, so self_ has to be set by then; the constructor does that in its
// initializer list.
std::function<void()> SettingsAppearanceTab::weakly(std::function<void(SettingsAppearanceTab&)> work) {
    return [weak = std::weak_ptr(self_), work = std::move(work)] {
        if (auto self = weak.lock()) work(**self);
    };
}

void SettingsAppearanceTab::buildMenuBarIconItems() {
    // Clearing and refilling leaves the pop-up on row 0, so after a later rebuild the saved style
    // has to be selected again, as loadValues does.
    menuBarIconPopUp->clear();
    // The pictures are drawn in the pop-up's own text colour as it is now; they are plain pixmaps
    // and do not follow a later palette change until the items are built again.
    const QColor ink = menuBarIconPopUp->palette().color(QPalette::WindowText);
    for (const MenuBarIconRow& row : menuBarIconRows) {
        const QString title = tx(row.titleKey);
        menuBarIconPopUp->addItem(QIcon(QPixmap::fromImage(MenuBarIcon::image(MenuBarIcon::State::idle, row.style, ink, 18))),
                                  title);
        menuBarIconPopUp->setItemData(menuBarIconPopUp->count() - 1, title, Qt::AccessibleDescriptionRole);
    }
}

void SettingsAppearanceTab::makeHUDControls() {
    hudShadow = new SettingsCheckbox(tx("dictation.settings.appearance.preview.shadow"));
    hudShadow->setObjectName("hudShadow");
    QObject::connect(hudShadow, &QCheckBox::clicked, this, [this] { handleHUDShadow(); });
    hudPositionPopUp = new QComboBox();
    hudPositionPopUp->setObjectName("hudPosition");
    hudPositionPopUp->setAccessibleName(tx("dictation.settings.appearance.preview.position"));
    for (const QString& title : hudPositionTitles()) hudPositionPopUp->addItem(title);
    QObject::connect(hudPositionPopUp, QOverload<int>::of(&QComboBox::activated), this, [this](int) { handleHUDPosition(); });
    const Config defaults;
    // The limits 70 and 200 also stand in the hint text beside them and in the clamp of
    // loadLookValues; a change of range has to reach all three.
    hudScale = std::make_unique<VarnoliNumberRow>(
        70, 200, 10, "%", defaults.hudScalePercent, tx("dictation.settings.appearance.preview.frame.hint") + "(70-200)",
        [this](int64_t value) {
            // Saved before the preview is refreshed, since refreshPreview draws from the saved
            // settings and not from the control.
            commitLook([value](Config& c) { c.hudScalePercent = value; });
            refreshPreview();
        });
    hudScale->field->setObjectName("hudScale");
    hudScale->field->setAccessibleName(tx("dictation.settings.appearance.preview.textSize"));
    hudPreviewToggle = SettingsUI::button({}, [this] { handleTogglePreview(); });
    hudPreviewToggle->setObjectName("hudPreviewToggle");
    hudBoxReset = SettingsUI::button(tx("dictation.settings.appearance.preview.frame.reset"), [this] { handleResetBox(); });
    hudBoxReset->setObjectName("hudBoxReset");
    hudBoxLabel = SettingsUI::caption({});
    hudBoxLabel->setObjectName("hudBoxLabel");
    // The toggle was made without a text; this gives it the first one.
    updatePreviewToggle();
    hudPreview.onMoved = [weak = std::weak_ptr(self_)](HUDPoint origin) {
        if (auto self = weak.lock()) (*self)->handlePreviewMoved(origin);
    };
    hudPreview.onResized = [weak = std::weak_ptr(self_)](HUDSize size, HUDPoint origin) {
        if (auto self = weak.lock()) (*self)->handlePreviewResized(size, origin);
    };
}

void SettingsAppearanceTab::build() {
    std::vector<QWidget*> views;
    // Hosted, the window's leading widgets take the place of the appearance and menu-bar cards.
    // The controls of those cards exist all the same, and loadValues fills them in both forms.
    if (host) {
        views = host->leading;
    } else {
        auto* segments = new QWidget();
        auto* row = new QHBoxLayout(segments);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (QAbstractButton* segment : appAppearanceSegment->buttons()) row->addWidget(segment);
        views.push_back(SettingsCards::card({{tx("dictation.settings.appearance.appAppearance"),
                                              {segments, SettingsUI::caption(tx("dictation.settings.appearance.appAppearance.hint"))}}}));
        views.push_back(SettingsCards::card({
            {tx("dictation.settings.appearance.menuBar"), {showMenuBarIcon}},
            {tx("dictation.settings.appearance.menuBar.icon"),
             {menuBarIconPopUp, SettingsUI::caption(tx("dictation.settings.appearance.menuBar.hint"))}},
        }));
    }
    // The pop-up places the listening display: its row says so (not the name of the display).
    SettingsCard* position = SettingsCards::card({{tx("dictation.settings.appearance.preview.position"), {hudPositionPopUp}}});
    views.push_back(position);
    SettingsCard* details = SettingsCards::card({
        {tx("dictation.settings.appearance.preview.textSize"), {hudScale->container}},
        {tx("dictation.settings.appearance.preview.frame"), {SettingsUI::horizontal({hudBoxLabel, hudBoxReset}, 6)}},
        {std::nullopt, {hudShadow}},
        // A row of its own, titled: untitled, the button and its hint would join the shadow's row.
        {tx("dictation.settings.appearance.preview.title"),
         {hudPreviewToggle, SettingsUI::caption(tx("dictation.settings.appearance.preview.hint") + caretPositionCaption())}},
    });
    // Hosted, the titles stand in the window's label column, beside those of its own rows.
    if (host) SettingsCards::setTitleColumn({position, details}, host->labelWidth);
    hudDetails = new SettingsDisclosureGroup(tx("dictation.settings.appearance.preview.adjustInDetail"), details, false);
    hudDetails->setObjectName("hudDetails");
    // Expanding also opens the preview and collapsing closes it, so the group's state drives more
    // than the layout.
    hudDetails->onExpandedChanged = [weak = std::weak_ptr(self_)](bool expanded) {
        if (auto self = weak.lock()) (*self)->handleDetailsExpanded(expanded);
    };
    views.push_back(hudDetails);
    view_ = SettingsUI::pane(views);
}

std::optional<SettingsResetPlan> SettingsAppearanceTab::resetPlan() { return varnoli::resetPlan(reset_); }

// ---- Saving ----

bool SettingsAppearanceTab::store(const std::function<void(Config&)>& change) {
    if (savePaneSettings(change, onChange, onSaveFailed)) return true;
    // The controls show what is saved again, and so does the preview.
    loadValues(settingsForPanes());
    refreshPreview();
    return false;
}

// For the text size and the shadow, which are part of the look. Position and box size go through
// store() directly and leave hudStylePreset as it is.
bool SettingsAppearanceTab::commitLook(const std::function<void(Config&)>& change) {
    return store([&change](Config& c) {
        change(c);
        c.hudStylePreset = "custom";
    });
}

void SettingsAppearanceTab::handleAppAppearance(int index) {
    if (index < 0 || index >= int(appAppearanceValues.size())) return;
    const std::string_view name = appAppearanceValues[size_t(index)];
    // The segment's name is matched against the raw values of the enumeration, so the order of
    // allAppAppearances does not matter. A name that matches none saves nothing.
    for (AppAppearance appearance : allAppAppearances)
        if (rawValue(appearance) == name) store([appearance](Config& c) { c.appearance = appearance; });
}

void SettingsAppearanceTab::handleShowMenuBarIcon() {
    const bool on = showMenuBarIcon->isChecked();
    store([on](Config& c) { c.showStatusIcon = on; });
}

void SettingsAppearanceTab::handleMenuBarIconStyle() {
    const int index = menuBarIconPopUp->currentIndex();
    // The row is an index into the saved style names; the check also covers -1, which Qt gives for
    // a pop-up without a selection.
    if (index < 0 || index >= int(Config::validMenuBarIconStyles.size())) return;
    const std::string style(Config::validMenuBarIconStyles[size_t(index)]);
    store([&style](Config& c) { c.menuBarIconStyle = style; });
}

void SettingsAppearanceTab::handleHUDShadow() {
    const bool on = hudShadow->isChecked();
    commitLook([on](Config& c) { c.hudShadow = on; });
    refreshPreview();
}

void SettingsAppearanceTab::handleHUDPosition() {
    const int index = hudPositionPopUp->currentIndex();
    if (index < 0 || index >= int(hudPositionValues.size())) return;
    const std::string value(hudPositionValues[size_t(index)]);
    // Choosing "custom" without a saved origin keeps the HUD where it shows now.
    std::optional<HUDPoint> capture;
    // Read before the store below, while the old position is still saved: afterwards the settings
    // would already say "custom" and the place where the HUD shows now could not be worked out
    // from them. An origin saved earlier is kept, so going back to "custom" returns to it.
    if (value == "custom" && !Appearance::fromConfig(Config::reload()).custom) capture = currentOverlayOrigin();
    store([&](Config& c) {
        c.hudPosition = value;
        // Without a screen there is no origin to capture; the position is then saved alone and the
        // saved coordinates stay untouched.
        if (capture) c.hudCustomX = capture->x, c.hudCustomY = capture->y;
    });
    refreshPreview();
}

void SettingsAppearanceTab::handleResetBox() {
    // Zero on both sides means an automatic box, see hasCustomBox. The label and the preview are
    // updated afterwards because both read the saved settings again.
    store([](Config& c) { c.hudWidth = 0, c.hudHeight = 0; });
    updateBoxLabel();
    refreshPreview();
}

// Dragging the preview is itself a choice of position: the origin is saved together with "custom",
// and the pop-up is moved to that row because the user did not touch it.
void SettingsAppearanceTab::handlePreviewMoved(HUDPoint origin) {
    store([origin](Config& c) {
        c.hudPosition = "custom";
        c.hudCustomX = origin.x, c.hudCustomY = origin.y;
    });
    selectHUDPosition("custom");
    refreshPreview();
}

void SettingsAppearanceTab::handlePreviewResized(HUDSize size, HUDPoint origin) {
    store([size, origin](Config& c) {
        // The dragged size passes through the normalizing functions, so the label below, which
        // reads the saved values, can differ from the raw size of the drag.
        c.hudWidth = Config::normalizeHUDWidth(size.width);
        c.hudHeight = Config::normalizeHUDHeight(size.height);
        // A resize from the left or bottom edge moves the origin of a custom position.
        if (c.hudPosition == "custom") c.hudCustomX = origin.x, c.hudCustomY = origin.y;
    });
    updateBoxLabel();
    refreshPreview();
}

// ---- The preview ----

void SettingsAppearanceTab::refreshPreview() {
    // A hidden preview is left alone; it reads the settings afresh when it is next shown.
    if (hudPreview.isVisible()) hudPreview.update(Appearance::fromConfig(Config::reload()));
}

void SettingsAppearanceTab::hidePreview() {
    if (hudPreview.isVisible()) {
        HUDPanelFactory::Panel* panel = hudPreview.panel();
        // If the pointer is over the panel, its cursor is set back to the arrow while the panel is
        // still on screen.
        if (panel->frameGeometry().contains(QCursor::pos()) && panel->contentView())
            panel->contentView()->setCursor(Qt::ArrowCursor);
        panel->orderOut();
    }
    // Also run when nothing was visible, so the button's text agrees with the preview whichever
    // way it was closed.
    updatePreviewToggle();
}

void SettingsAppearanceTab::updatePreviewToggle() {
    hudPreviewToggle->setText(tx(hudPreview.isVisible() ? "dictation.settings.appearance.preview.hide"
                                                        : "dictation.settings.appearance.preview.show"));
}

void SettingsAppearanceTab::handleTogglePreview() {
    if (hudPreview.isVisible()) return hidePreview();
    hudPreview.show(Appearance::fromConfig(Config::reload()));
    updatePreviewToggle();
}

void SettingsAppearanceTab::handleDetailsExpanded(bool expanded) {
    // Opens the preview only when the listening display is one that uses the overlay. Collapsing
    // closes it in any case, even if the button opened it.
    if (expanded && overlayEnabled && !hudPreview.isVisible()) {
        hudPreview.show(Appearance::fromConfig(Config::reload()));
        updatePreviewToggle();
    } else if (!expanded) {
        hidePreview();
    }
    // Reported for both directions, since the group's height changes whether or not a preview was
    // shown.
    if (onLayoutChanged) onLayoutChanged();
}

std::optional<HUDPoint> SettingsAppearanceTab::currentOverlayOrigin() const {
    const PreviewHUD::Screens desktop = PreviewHUD::screens();
    return currentOverlayOrigin(Config::reload(), PreviewHUD::pointerLocation(), desktop.screens, desktop.main,
                                ListeningHUDLayout::twoLineHeight);
}

std::optional<HUDPoint> SettingsAppearanceTab::currentOverlayOrigin(
    const Config& config, HUDPoint pointer, const std::vector<PreviewHUDGeometry::Screen>& screens,
    std::optional<size_t> main, const std::function<double(double scale)>& twoLineHeight) {
    const Appearance appearance = Appearance::fromConfig(config);
    // No caret is known here: near the caret follows the pointer.
    const auto index = PreviewHUDGeometry::screen(appearance, pointer, std::nullopt, screens, main);
    // Covers an empty screen list as well as an index beyond it; the caller then has no origin to
    // save.
    if (!index || *index >= screens.size()) return std::nullopt;
    const Rect& vf = screens[*index].visibleFrame;
    const double s = appearance.scale;
    // The size has to be known before the origin, because the placement takes the finished box.
    // The text height is measured at the same scale that the placement gets.
    const HUDSize box = PreviewHUDGeometry::size(appearance, vf, twoLineHeight(s));
    return PreviewHUDGeometry::placedOrigin(appearance, box, vf, pointer, std::nullopt, s);
}

// ---- Loading ----

QString SettingsAppearanceTab::boxLabelText(const Config& config) {
    if (!hasCustomBox(config)) return tx("dictation.settings.appearance.preview.frame.automatic");
    // Fractions are cut, not rounded: 320.9 by 90.6 reads "320 × 90 pt".
    return QString::number(int64_t(std::trunc(config.hudWidth))) + " × " +
           QString::number(int64_t(std::trunc(config.hudHeight))) + " pt";
}

// With no argument the settings are read again, which is what the handlers need right after a
// save; loadValues and paneDidShow pass the ones they already hold. overlayEnabled has to be
// current, because the reset button depends on it.
void SettingsAppearanceTab::updateBoxLabel(const std::optional<Config>& given) {
    const Config config = given ? *given : Config::reload();
    hudBoxLabel->setText(boxLabelText(config));
    hudBoxReset->setEnabled(hasCustomBox(config) && overlayEnabled);
}

void SettingsAppearanceTab::selectHUDPosition(const std::string& position) {
    const auto parsed = PreviewHUDGeometry::position(position);
    // A position the geometry recognizes is looked up by its raw value, other text as it stands.
    // What is in neither form selects row 0, "bottom_center", without changing the setting.
    const int index = indexIn(hudPositionValues, parsed ? PreviewHUDGeometry::rawValue(*parsed) : position);
    hudPositionPopUp->setCurrentIndex(index < 0 ? 0 : index);
}

void SettingsAppearanceTab::loadLookValues(const Config& config) {
    // Only the shown value is clamped: a saved 250 appears as 200 and stays 250 in the settings
    // until the user edits the row.
    hudScale->setValue(std::clamp<int64_t>(config.hudScalePercent, 70, 200));
    hudShadow->setChecked(config.hudShadow);
}

void SettingsAppearanceTab::updateOverlayEnabled() {
    const Config saved = Config::reload();
    for (QWidget* control : std::initializer_list<QWidget*>{hudPositionPopUp, hudScale->field, hudScale->stepper,
                                                            hudShadow, hudPreviewToggle})
        control->setEnabled(overlayEnabled);
    // The reset button needs a second condition, a box to reset, and is therefore kept out of the
    // loop above.
    hudBoxReset->setEnabled(overlayEnabled && hasCustomBox(saved));
    if (!overlayEnabled) hidePreview();
}

void SettingsAppearanceTab::loadValues(const Config& config) {
    const int appearance = indexIn(appAppearanceValues, rawValue(config.appearance));
    if (QAbstractButton* segment = appAppearanceSegment->button(appearance < 0 ? 0 : appearance)) segment->setChecked(true);
    showMenuBarIcon->setChecked(config.showStatusIcon);
    const int style = indexIn(Config::validMenuBarIconStyles, config.menuBarIconStyle);
    menuBarIconPopUp->setCurrentIndex(style < 0 ? 0 : style);
    selectHUDPosition(config.hudPosition);
    loadLookValues(config);
    // Set before the two calls below, as both read it. updateOverlayEnabled may also close the
    // preview.
    overlayEnabled = config.listeningDisplay != ListeningDisplay::instant;
    updateBoxLabel(config);
    updateOverlayEnabled();
}

// The listening display is not a control of this pane, so it can have changed while another pane
// was in front. Only what depends on it is refreshed here, not every control.
void SettingsAppearanceTab::paneDidShow() {
    const Config saved = Config::reload();
    overlayEnabled = saved.listeningDisplay != ListeningDisplay::instant;
    updateBoxLabel(saved);
    updateOverlayEnabled();
}

void SettingsAppearanceTab::endEditing() { hidePreview(); }

}  // namespace varnoli
