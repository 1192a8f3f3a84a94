// The appearance pane on the offscreen platform: where the HUD would show now (over screens given
// by the test), the HUD rows and what each stores, the live preview shown, dragged and resized
// through its handlers, the hosted and standalone forms, a refused save and the pane's reset.
#include "tebrin/Dictation/Settings/ui/SettingsAppearanceTab.h"

#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowController.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/HUD/ui/HUDContentView.h"
#include "tebrin/Dictation/HUD/ui/ListeningHUDLayout.h"
#include "tebrin/Dictation/HUD/ui/ListeningHUDView.h"
#include "tebrin/Dictation/HUD/ui/PreviewHUD.h"
#include "tebrin/History/History.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using nlohmann::json;
using Screen = PreviewHUDGeometry::Screen;

// ---- Where the HUD would show now ----

// A face two lines high is 86 points at 100 % in these tables.
double fixedTwoLines(double scale) { return std::round(86 * scale); }

// Sets only what a case names and leaves the rest at the defaults of Config. A case that gives "x"
// must give "y" too, because reading a missing key of a const json object is undefined.
Config configWith(const json& values) {
    Config config;
    if (values.contains("position")) config.hudPosition = values["position"];
    if (values.contains("x")) config.hudCustomX = values["x"], config.hudCustomY = values["y"];
    if (values.contains("scale")) config.hudScalePercent = values["scale"];
    return config;
}

TEST(CurrentOverlayOrigin, FollowsThePositionOnTheScreenItWouldUse) {
    // Each screen is its full frame followed by its visible frame, both as origin and size. Here
    // the lowest 25 points are not visible, and y grows upwards.
    const std::vector<Screen> laptop{{{0, 0, 1440, 900}, {0, 25, 1440, 875}}};
    // A second screen to the right, for the pointer to be on.
    const std::vector<Screen> two{laptop[0], {{1440, 0, 1000, 800}, {1440, 0, 1000, 780}}};
    // The expected origin is the lower left corner of the box, or nullopt when there is no screen
    // to place it on.
    struct Case {
        const char* what;
        json settings;
        HUDPoint pointer;
        std::vector<Screen> screens;
        std::optional<HUDPoint> origin;
    };
    // The box is 440 by 86 at 100 %, so bottom centre gives x = (1440 - 440) / 2 = 500 and y = 25
    // + 96 = 121, and top centre gives y = 900 - 24 - 86 = 790. Near the pointer at (700, 500), x
    // = 700 - 220 = 480 and y = 500 - 18 - 86 = 396. With the pointer at y 45 the box would start
    // at -59, under the visible bottom, so it goes above: 45 + 18 = 63. At 150 % the box is 660 by
    // 129 and the gap 27, so y = 500 - 27 - 129 = 344.
    const Case cases[] = {
        {"bottom centre: 96 above the visible bottom", {{"position", "bottom_center"}}, {5, 5}, laptop, HUDPoint{500, 121}},
        {"top centre: 24 under the visible top", {{"position", "top_center"}}, {5, 5}, laptop, HUDPoint{500, 790}},
        {"custom: the saved origin", {{"position", "custom"}, {"x", 100.0}, {"y", 200.0}}, {5, 5}, laptop, HUDPoint{100, 200}},
        {"custom off the screen is pulled inside", {{"position", "custom"}, {"x", 1400.0}, {"y", -50.0}}, {5, 5}, laptop,
         HUDPoint{1000, 25}},
        {"custom without an origin: as bottom centre", {{"position", "custom"}}, {5, 5}, laptop, HUDPoint{500, 121}},
        {"near the pointer: below it, centred", {{"position", "near_cursor"}}, {700, 500}, laptop, HUDPoint{480, 396}},
        {"near the pointer, no room below: above it", {{"position", "near_cursor"}}, {700, 45}, laptop, HUDPoint{480, 63}},
        {"near the caret follows the pointer", {{"position", "near_caret"}}, {700, 45}, laptop, HUDPoint{480, 63}},
        {"near the pointer at 150 %: the gap grows", {{"position", "near_cursor"}, {"scale", 150}}, {800, 500}, laptop,
         HUDPoint{470, 344}},
        {"near the pointer on the second screen", {{"position", "near_cursor"}}, {2000, 400}, two, HUDPoint{1780, 296}},
        {"bottom centre stays on the main screen", {{"position", "bottom_center"}}, {2000, 400}, two, HUDPoint{500, 121}},
        {"no screen, no origin", {{"position", "bottom_center"}}, {5, 5}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The 0 names the first screen as the main one. It is passed for the empty list as well,
        // where it must not be used as an index.
        auto origin = SettingsAppearanceTab::currentOverlayOrigin(configWith(c.settings), c.pointer, c.screens, 0, fixedTwoLines);
        EXPECT_EQ(origin, c.origin) << c.what;
    }
}

TEST(CurrentOverlayOrigin, WhenNeitherSideOfThePointerFitsTheSideWithMoreRoomWins) {
    // A visible frame 150 high: an 86-high box with an 18-point gap fits on neither side of y 70 to 80.
    const std::vector<Screen> low{{{0, 0, 1000, 150}, {0, 0, 1000, 150}}};
    // The result is dereferenced unchecked, which holds because the list has a screen.
    auto at = [&](double y) {
        return SettingsAppearanceTab::currentOverlayOrigin(configWith({{"position", "near_cursor"}}), {500, y}, low, 0,
                                                           fixedTwoLines)->y;
    };
    // At 70 there are 150 - 70 - 18 = 62 points above and 70 - 18 = 52 below. At 75 both sides
    // have 57, and at 80 the lower side has 62 against 52.
    EXPECT_EQ(at(70), 64);  // more room above: above, then kept inside (150 - 86)
    EXPECT_EQ(at(75), 0);   // equal room: below, then kept inside
    EXPECT_EQ(at(80), 0);   // more room below
}

// ---- The pane ----

class AppearancePaneTest : public testing::Test {
public:
    // Declared first so that it outlives the pane, whose widgets need a living application.
    std::unique_ptr<QApplication> app = test::makeOffscreenApplication();
    test::SettingsTestDomain domain;
    int changes = 0, saveFailures = 0, layoutChanges = 0, hostResets = 0;
    // Stays null in the standalone form. In the hosted form the pane's view becomes its ancestor
    // and deletes it, so it must not be used once the pane is gone.
    QLabel* hostSection = nullptr;
    std::unique_ptr<SettingsAppearanceTab> pane;

    // The settings are stored before the pane is built and loaded. The callbacks are set before
    // loadValues, so a load that reported a change would show up in the counts the tests compare.
    void make(const json& stored = json::object(), bool hosted = true) {
        domain.store(stored);
        std::optional<SettingsPaneHost> host;
        if (hosted) {
            hostSection = new QLabel("the window's own appearance rows");
            // The text and the callback are the host's share of the pane's reset: the text opens
            // the plan's explanation, and the callback runs when the plan is applied.
            host = SettingsPaneHost{{"The window's appearance and more.", [this] { ++hostResets; }}, {hostSection}};
        }
        pane = std::make_unique<SettingsAppearanceTab>(host);
        pane->onChange = [this] { ++changes; };
        pane->onSaveFailed = [this] { ++saveFailures; };
        pane->onLayoutChanged = [this] { ++layoutChanges; };
        pane->loadValues(settingsForPanes());
    }
    json stored() const { return domain.stored(); }
    // Setting the index in code does not emit activated, which Qt keeps for a choice by the user,
    // so it is emitted by hand.
    void choosePosition(int index) {
        pane->hudPositionPopUp->setCurrentIndex(index);
        emit pane->hudPositionPopUp->activated(index);
    }
    // Likewise setText does not emit editingFinished, and without that signal the typed value
    // would not be stored.
    void typeTextSize(const QString& text) {
        pane->hudScale->field->setText(text);
        emit pane->hudScale->field->editingFinished();
    }
    std::string boxLabel() const { return pane->hudBoxLabel->text().toStdString(); }
    // Tests parentage and not visibility, so a row inside the collapsed details still counts as in
    // view.
    bool inView(QWidget* widget) const { return pane->view()->isAncestorOf(widget); }
};

TEST_F(AppearancePaneTest, HostedTheWindowsRowsComeFirstAndTheAppearanceAndIconRowsAreLeftOut) {
    make();
    EXPECT_TRUE(inView(hostSection));
    EXPECT_TRUE(inView(pane->hudPositionPopUp));
    EXPECT_TRUE(inView(pane->hudDetails));
    EXPECT_FALSE(inView(pane->menuBarIconPopUp));
    EXPECT_FALSE(inView(pane->showMenuBarIcon));
    EXPECT_FALSE(inView(pane->appAppearanceSegment->button(0)));
    // The host's rows stand above the position row; the details start collapsed.
    pane->view()->resize(700, 800);
    // The layout gives the rows their places only once the view is shown and its events have run.
    // Before that the positions compared below would mean nothing.
    pane->view()->show();
    QCoreApplication::processEvents();
    // The two widgets may have different parents, so both positions are mapped to the view before
    // they are compared.
    EXPECT_LT(hostSection->mapTo(pane->view(), QPoint()).y(), pane->hudPositionPopUp->mapTo(pane->view(), QPoint()).y());
    EXPECT_FALSE(pane->hudDetails->isExpanded());
    std::vector<std::string> titles;
    for (const QString& title : SettingsAppearanceTab::hostedFormTitles()) titles.push_back(title.toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Position", "Text size", "Size", "Preview"}));
}

TEST_F(AppearancePaneTest, StandaloneTheAppearanceAndIconRowsStoreTheirValues) {
    make({{"menu_bar_icon_style", "wave"}}, false);
    EXPECT_TRUE(inView(pane->menuBarIconPopUp));
    EXPECT_TRUE(inView(pane->appAppearanceSegment->button(2)));
    // A style the settings do not offer reads as the default, the waveform.
    EXPECT_EQ(pane->menuBarIconPopUp->currentIndex(), 1);
    EXPECT_EQ(pane->menuBarIconPopUp->currentText().toStdString(), "Waveform");
    EXPECT_TRUE(pane->appAppearanceSegment->button(0)->isChecked());

    pane->appAppearanceSegment->button(2)->click();
    EXPECT_EQ(stored()["appearance"], "dark");
    EXPECT_EQ(changes, 1);
    // Index 3 is the item stored as "voice", while its visible text is a different one.
    pane->menuBarIconPopUp->setCurrentIndex(3);
    emit pane->menuBarIconPopUp->activated(3);
    EXPECT_EQ(stored()["menu_bar_icon_style"], "voice");
    EXPECT_EQ(pane->menuBarIconPopUp->itemText(3).toStdString(), "Varnoli mark");
    EXPECT_FALSE(pane->menuBarIconPopUp->itemIcon(3).isNull());
    pane->showMenuBarIcon->click();
    EXPECT_EQ(stored()["showStatusIcon"], false);
    // One change for each of the three stored values: appearance, icon style and icon visibility.
    EXPECT_EQ(changes, 3);
}

TEST_F(AppearancePaneTest, TextSizeAndShadowStoreTheLookAsCustom) {
    make({{"hud_style_preset", "crisp"}, {"hud_scale_percent", 250}});
    EXPECT_EQ(pane->hudScale->field->text().toStdString(), "200");  // shown within its range
    // An edit to a single value turns the named preset into "custom", since the look no longer
    // matches "crisp".
    typeTextSize("120");
    EXPECT_EQ(stored()["hud_scale_percent"], 120);
    EXPECT_EQ(stored()["hud_style_preset"], "custom");
    typeTextSize("40");  // clamped by the row
    EXPECT_EQ(stored()["hud_scale_percent"], 70);

    domain.store({{"hud_style_preset", "quiet"}});
    pane->loadValues(settingsForPanes());
    // A click toggles the box, so it has to start checked for the click to store false.
    ASSERT_TRUE(pane->hudShadow->isChecked());
    pane->hudShadow->click();
    EXPECT_EQ(stored()["hud_shadow"], false);
    EXPECT_EQ(stored()["hud_style_preset"], "custom");
    // Two text sizes and one shadow, each stored and reported once.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(pane->hudScale->field->toolTip().toStdString(),
              "The size of the display's text and spacing, in percent (70-200)");
}

// The real HUD moved or resized during a dictation: the open window shows its new size; a closed
// one is left alone until it opens.
TEST_F(AppearancePaneTest, TheOpenWindowShowsTheRealHUDsNewFrame) {
    // The window controller needs a history, so one is set up inside the test domain's own folder.
    History::Options options;
    options.dataFolder = domain.dir() / "data";
    options.scratchDir = domain.dir() / "data/scratch";
    options.owner = [] { return std::string("owner-test"); };
    History history(options);
    domain.store({{"hud_width", 300}, {"hud_height", 90}});
    Config::reload();
    SettingsWindowController window(history);
    window.overlayFrameDidChange();  // never shown: nothing to refresh
    window.show("appearance", false);
    // Found by its object name, so renaming the label in the pane breaks this lookup.
    auto* label = window.window()->findChild<QLabel*>("hudBoxLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "300 × 90 pt");

    domain.store({{"hud_width", 412}, {"hud_height", 120}});
    // Unlike after the first store, the test does not reload the config itself here. The new size
    // has to reach the label through this call.
    window.overlayFrameDidChange();
    EXPECT_EQ(label->text().toStdString(), "412 × 120 pt");
}

TEST_F(AppearancePaneTest, TheBoxLabelAndItsReset) {
    // The label cuts the fraction off: 320.7 reads as 320, where rounding would give 321.
    make({{"hud_width", 320.7}, {"hud_height", 90}});
    EXPECT_EQ(boxLabel(), "320 × 90 pt");
    EXPECT_TRUE(pane->hudBoxReset->isEnabled());

    // The first argument is the new size and the second the new origin. A size of 100 by 40 is
    // below the minimum and is raised to 168 by 56.
    pane->handlePreviewResized({100, 40}, {10, 20});
    EXPECT_EQ(stored()["hud_width"], 168.0);
    EXPECT_EQ(stored()["hud_height"], 56.0);
    EXPECT_EQ(boxLabel(), "168 × 56 pt");
    EXPECT_FALSE(stored().contains("hud_custom_x"));  // the position is not custom: its origin stays

    // The reset removes both sizes, which makes the box automatic again and leaves the button with
    // nothing to reset. The box size is not part of the look, so no preset is written.
    pane->hudBoxReset->click();
    EXPECT_FALSE(stored().contains("hud_width"));  // 0, the default, is not written
    EXPECT_FALSE(stored().contains("hud_height"));
    EXPECT_EQ(boxLabel(), "Automatic");
    EXPECT_FALSE(pane->hudBoxReset->isEnabled());
    EXPECT_FALSE(stored().contains("hud_style_preset"));
}

TEST_F(AppearancePaneTest, DraggingThePreviewStoresACustomPlaceAndResizingACustomOneMovesIt) {
    make({{"hud_style_preset", "crisp"}});
    // A drag stores the position and both coordinates together. The place is not part of the look
    // either, so the preset stays "crisp", unlike after a change of text size or shadow.
    pane->handlePreviewMoved({300, 140});
    EXPECT_EQ(stored()["hud_position"], "custom");
    EXPECT_EQ(stored()["hud_custom_x"], 300.0);
    EXPECT_EQ(stored()["hud_custom_y"], 140.0);
    EXPECT_EQ(stored()["hud_style_preset"], "crisp");
    EXPECT_EQ(pane->hudPositionPopUp->currentIndex(), 4);
    // With the position now custom, a resize also stores the origin. Pulling the left edge
    // outwards moves it, here from 300 to 280, and with the old origin the box would jump back.
    pane->handlePreviewResized({500, 120}, {280, 130});
    EXPECT_EQ(stored()["hud_custom_x"], 280.0);
    EXPECT_EQ(stored()["hud_custom_y"], 130.0);
    EXPECT_EQ(boxLabel(), "500 × 120 pt");
}

TEST_F(AppearancePaneTest, ChoosingCustomKeepsTheHUDWhereItShowsNow) {
    make();
    const PreviewHUD::Screens desktop = PreviewHUD::screens();
    ASSERT_FALSE(desktop.screens.empty());
    // Computed before the choice, because choosing custom changes the stored position this result
    // depends on. It uses the machine's real screens and pointer, so the numbers are not fixed in
    // the test.
    auto expected = SettingsAppearanceTab::currentOverlayOrigin(Config::reload(), PreviewHUD::pointerLocation(),
                                                                desktop.screens, desktop.main,
                                                                ListeningHUDLayout::twoLineHeight);
    ASSERT_TRUE(expected);
    const Rect vf = desktop.screens[desktop.main.value_or(0)].visibleFrame;
    EXPECT_EQ(expected->y, std::round(vf.y + 96));  // bottom centre
    // Index 4 is custom. No origin is saved yet, so the place where the HUD would show now is
    // stored, and the HUD does not jump.
    choosePosition(4);
    EXPECT_EQ(stored()["hud_position"], "custom");
    EXPECT_EQ(stored()["hud_custom_x"], expected->x);
    EXPECT_EQ(stored()["hud_custom_y"], expected->y);

    // With an origin saved, choosing it again changes only the position.
    choosePosition(1);
    domain.store({{"hud_position", "top_center"}, {"hud_custom_x", 7.0}, {"hud_custom_y", 8.0}});
    choosePosition(4);
    // Comparing the whole object also proves that no other key was written and that 7 and 8 were
    // not replaced by the current place.
    EXPECT_EQ(stored(), (json{{"hud_position", "custom"}, {"hud_custom_x", 7.0}, {"hud_custom_y", 8.0}}));
    // A text that is no position selects the first item.
    pane->selectHUDPosition("sideways");
    EXPECT_EQ(pane->hudPositionPopUp->currentIndex(), 0);
}

TEST_F(AppearancePaneTest, ThePreviewFollowsTheToggleTheDetailsAndTheSavedSettings) {
    // A custom position makes the frame of the preview predictable: its origin must be exactly
    // (40, 50).
    make({{"hud_position", "custom"}, {"hud_custom_x", 40.0}, {"hud_custom_y", 50.0}});
    EXPECT_EQ(pane->hudPreviewToggle->text().toStdString(), "Show Preview");
    // An update only refreshes a preview that exists; it must not create the panel.
    pane->hudPreview.update(PreviewHUDGeometry::Appearance{});
    EXPECT_EQ(pane->hudPreview.panel(), nullptr);  // nothing before the first show

    // Opening the details shows the preview without a press of its button and reports the new
    // layout once.
    pane->hudDetails->handleToggle();
    ASSERT_TRUE(pane->hudPreview.isVisible());
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(pane->hudPreviewToggle->text().toStdString(), "Hide Preview");
    HUDPanelFactory::Panel* panel = pane->hudPreview.panel();
    Rect frame = ScreenPlacement::frameOf(*panel);
    EXPECT_EQ(frame.x, 40);
    EXPECT_EQ(frame.y, 50);
    EXPECT_GT(frame.width, 0);
    // The cast is unchecked and relies on the preview's content being the listening view.
    auto* face = static_cast<ListeningHUDView*>(pane->hudPreview.content());
    EXPECT_EQ(face->shown().text, "This is how your words appear while you speak.");

    // A stored change shows at once; a new text size makes a new face.
    typeTextSize("150");
    // The old pointer is only compared here. The face it pointed to has been replaced, so it must
    // not be dereferenced any more.
    EXPECT_NE(pane->hudPreview.content(), face);
    EXPECT_EQ(pane->hudPreview.content()->metrics().scale, 1.5);

    pane->hudPreviewToggle->click();
    EXPECT_FALSE(pane->hudPreview.isVisible());
    EXPECT_EQ(pane->hudPreviewToggle->text().toStdString(), "Show Preview");
    pane->hudPreviewToggle->click();
    EXPECT_TRUE(pane->hudPreview.isVisible());
    pane->hudDetails->handleToggle();  // closing the details hides it
    EXPECT_FALSE(pane->hudPreview.isVisible());
    pane->hudPreviewToggle->click();
    // Leaving the pane hides the preview too, as it is a panel of its own and would otherwise stay
    // on screen.
    pane->paneDidHide();
    EXPECT_FALSE(pane->hudPreview.isVisible());
}

TEST_F(AppearancePaneTest, TheInstantDisplayTurnsTheHUDRowsOff) {
    make({{"hud_width", 300}, {"hud_height", 90}});
    // The button shows the preview even while the details are collapsed.
    pane->hudPreviewToggle->click();
    ASSERT_TRUE(pane->hudPreview.isVisible());
    // The box size is kept in the settings so that the reset button would otherwise be enabled.
    // Its being disabled below then comes from the instant display alone.
    domain.store({{"listening_display", "instant"}, {"hud_width", 300}, {"hud_height", 90}});
    pane->paneDidShow();
    EXPECT_FALSE(pane->hudPreview.isVisible());
    for (QWidget* control : std::initializer_list<QWidget*>{pane->hudPositionPopUp, pane->hudScale->field,
                                                            pane->hudShadow, pane->hudPreviewToggle, pane->hudBoxReset})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // Opening the details would normally show the preview, but not with the instant display.
    pane->hudDetails->handleToggle();
    EXPECT_FALSE(pane->hudPreview.isVisible());
}

TEST_F(AppearancePaneTest, ARefusedSaveIsReportedAndTheControlsShowWhatIsSaved) {
    make({{"hud_shadow", true}});
    // The settings file no longer parses, so the next save is refused.
    test::writeFile(domain.file(), "{ not json");
    pane->hudShadow->click();
    EXPECT_EQ(saveFailures, 1);
    EXPECT_EQ(changes, 0);
    // The click had cleared the box. Being checked again, it shows the saved value and not the one
    // that failed to be stored.
    EXPECT_TRUE(pane->hudShadow->isChecked());
}

TEST_F(AppearancePaneTest, ThePanesResetRestoresTheHUDAndRunsTheHostsReset) {
    // The icon style has no row in the hosted form, yet this reset removes it as well. "sounds" is
    // no setting of this pane and must survive.
    make({{"hud_position", "top_center"}, {"hud_width", 300}, {"hud_height", 90}, {"hud_scale_percent", 150},
          {"menu_bar_icon_style", "mic"}, {"sounds", false}});
    auto plan = pane->resetPlan();
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->informativeText.starts_with("The window's appearance and more."));
    // Applying the plan clears the pane's settings and runs the host's own reset once.
    plan->apply(false);
    EXPECT_EQ(hostResets, 1);
    EXPECT_EQ(stored(), (json{{"sounds", false}}));
    // The values are loaded again so that the controls can be checked against the defaults: first
    // position, 100 % and an automatic box.
    pane->loadValues(settingsForPanes());
    EXPECT_EQ(pane->hudPositionPopUp->currentIndex(), 0);
    EXPECT_EQ(pane->hudScale->field->text().toStdString(), "100");
    EXPECT_EQ(boxLabel(), "Automatic");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
