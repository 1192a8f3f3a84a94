// Every pane of the settings window as a user sees it: shown at the window's own width and wider,
// every control and caption that a pane means to show has a size on screen and lies inside its card.
#include "Support/QtWidgetsTestApplication.h"
#include "Support/TestSupport.h"
#include "tebrin/ClipboardSettings/ui/SettingsBasicLayout.h"
#include "tebrin/ClipboardSettings/ui/SettingsBasicPage.h"
#include "tebrin/ClipboardSettings/ui/SettingsWindowControls.h"
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"
#include "tebrin/Dictation/Settings/ui/SettingsStickyNotesTab.h"
#include "tebrin/Dictation/Settings/ui/SettingsTranslationTab.h"
#include "tebrin/History/History.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "tebrin/Desktop/ui/DesignKit.h"
#include "tebrin/Settings/ui/SettingsCardRow.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsText.h"
#include "tebrin/Settings/ui/SettingsUI.h"
#include "tebrin/Desktop/ui/ActivationPolicy.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

History::Options historyIn(const std::filesystem::path& folder) {
    History::Options options;
    options.dataFolder = folder;
    options.scratchDir = folder / "scratch";
    options.settings = [] { return History::Settings{}; };
    options.owner = [] { return std::string("owner-test"); };
    return options;
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A widget of the kinds a user reads or works: a label with something in it, a button, a pop-up,
// a field, a slider, a list. The parts that Qt's own widgets are made of are left to their owner.
bool isControlOrCaption(QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<QComboBox*>(up) || qobject_cast<QAbstractSpinBox*>(up) || qobject_cast<QAbstractItemView*>(up))
            return false;
    if (qobject_cast<QScrollBar*>(widget)) return false;
    if (auto* label = qobject_cast<QLabel*>(widget)) return !label->text().trimmed().isEmpty() || !label->pixmap().isNull();
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSlider*>(widget) ||
           qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QAbstractItemView*>(widget);
}

// A wrapping label given less width than its row meant it to wrap at, so that it takes more lines
// than its text needs there: a narrow column beside empty space.
bool squeezed(QLabel* label) {
    const double wrap = SettingsCards::wrapWidth(label);
    if (!label->wordWrap() || wrap <= 0) return false;
    const int planned = std::min(int(wrap), label->fontMetrics().horizontalAdvance(label->text()) + 2);
    return label->width() < planned && label->heightForWidth(label->width()) > label->heightForWidth(planned);
}

// A control or caption, or a stack holding one.
bool showsSomething(QWidget* view) {
    if (isControlOrCaption(view)) return true;
    const auto parts = view->findChildren<QWidget*>();
    return std::any_of(parts.begin(), parts.end(), isControlOrCaption);
}

// Shown unless the widget itself or a widget between it and the pane was hidden on purpose.
bool meantToShow(QWidget* widget, QWidget* pane) {
    for (QWidget* up = widget; up && up != pane; up = up->parentWidget())
        if (SettingsCards::isHiddenFlag(up)) return false;
    return true;
}

SettingsCard* cardOf(QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto* card = dynamic_cast<SettingsCard*>(up)) return card;
    return nullptr;
}

std::string describe(QWidget* widget) {
    std::string text = widget->metaObject()->className();
    if (!widget->objectName().isEmpty()) text += " " + widget->objectName().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) text += " \"" + label->text().left(60).toStdString() + "\"";
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text += " \"" + button->text().toStdString() + "\"";
    if (!widget->accessibleName().isEmpty()) text += " (" + widget->accessibleName().toStdString() + ")";
    return text;
}

// What the pane shows wrongly: a control or caption of a card row that is hidden although the
// row is shown (unless the pane hides it for the state it shows: `hiddenOnPurpose`), and every
// control or caption meant to show that has no size or sticks out of its card.
std::vector<std::string> faults(QWidget* pane, const std::set<QWidget*>& hiddenOnPurpose) {
    std::vector<std::string> found;
    // (the card kit's classes have no meta-objects of their own: told apart by their types)
    for (QWidget* view : pane->findChildren<QWidget*>()) {
        auto* card = dynamic_cast<SettingsCard*>(view);
        if (!card || (!meantToShow(card, pane) && !card->hiddenForEmptiness())) continue;
        for (QWidget* row : card->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            auto* cardRow = dynamic_cast<SettingsCardRow*>(row);
            if (!cardRow || (SettingsCards::isHiddenFlag(cardRow) && !cardRow->hiddenForEmptiness())) continue;
            std::vector<QWidget*> members = cardRow->controls();
            members.insert(members.end(), cardRow->captionViews().begin(), cardRow->captionViews().end());
            for (QWidget* member : members)
                if (SettingsCards::isHiddenFlag(member) && !hiddenOnPurpose.contains(member) && showsSomething(member))
                    found.push_back(describe(member) + ": hidden in a shown row");
        }
    }
    for (QWidget* widget : pane->findChildren<QWidget*>()) {
        if (!isControlOrCaption(widget) || !meantToShow(widget, pane)) continue;
        if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0) {
            found.push_back(describe(widget) + ": no size on screen");
            continue;
        }
        SettingsCard* card = cardOf(widget);
        if (card && !card->rect().contains(QRect(widget->mapTo(card, QPoint(0, 0)), widget->size())))
            found.push_back(describe(widget) + ": outside its card");
        auto* label = qobject_cast<QLabel*>(widget);
        if (label && squeezed(label))
            found.push_back(describe(widget) + ": squeezed to " + std::to_string(label->width()) + " wide");
        if (label && label->wordWrap() && label->heightForWidth(label->width()) > label->height())
            found.push_back(describe(widget) + ": cut, " + std::to_string(label->height()) + " high for " +
                            std::to_string(label->heightForWidth(label->width())));
    }
    return found;
}

TEST(SettingsPanesOnScreen, EveryControlAndCaptionOfEveryPaneHasASizeInsideItsCard) {
    auto app = test::makeOffscreenApplication();
    test::SettingsTestDomain domain;
    domain.store({{"showBetaSettingsPanes", true}});
    Config::reload();
    History history(historyIn(domain.dir() / "data"));
    history.addPinnedText("a pinned text", std::string("A pin"));
    SettingsWindowController controller(history);
    controller.show("general", false);
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    // With pins and without a sync folder, the pins pane shows neither its empty text nor the
    // button that leaves a sync folder.
    SettingsWindowController::Controls& c = controller.controls();
    std::set<QWidget*> hiddenOnPurpose = {c.emptyPinsLabel, c.pinSyncLeaveButton};
    // The keys panes (and the rows the sticky-notes and translation panes borrow) show a row's
    // recorder and hint only while it records, and no press or caption for a key that has none.
    for (SettingsHotkeysTab* keys : {controller.shortcutsPane(), controller.basicPage()->hotkeys.get(),
                                     controller.stickyNotesPane()->keys.get(), controller.translationPane()->keys.get()})
        for (HotkeyTriggerRow* row : keys->allRows()) {
            hiddenOnPurpose.insert(row->recorder->container);
            if (auto* mode = dynamic_cast<SettingsHotkeysTab::ModeRow*>(row))
                hiddenOnPurpose.insert({mode->recordingHint, mode->pressPopUp, mode->behaviorCaption});
        }
    // The translation pane offers a download only for a pair that needs a language pack, and names
    // the language it translates into on this computer only where the desktop translates.
    hiddenOnPurpose.insert({controller.translationPane()->downloadButton, controller.translationPane()->backendNotice});
    // The formatting pane tests the on-device model only once it is there (its status says why not).
    for (QWidget* test : window->findChildren<QWidget*>())
        if (test->objectName() == "formatAppleTest" || test->objectName() == "formatAppleTestResult") hiddenOnPurpose.insert(test);
    // The general pane's own way to the setup assistant stands only while the warning, with its
    // button, does not.
    for (QWidget* button : window->findChildren<QWidget*>(QStringLiteral("openSetupAssistant"))) hiddenOnPurpose.insert(button);
    // The formatting pane notes the shorter Japanese prompt only while the on-device model formats.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->text() == tx("dictation.settings.formatting.style.standard.appleNote")) hiddenOnPurpose.insert(label);
    // The panes of advanced mode at both widths, then the basic page, which is basic mode.
    std::vector<std::pair<SettingsTab, int>> visits;
    for (int width : {891, 1200})
        for (SettingsTab tab : controller.visibleTabs())
            if (tab != SettingsTab::basic) visits.push_back({tab, width});
    for (int width : {891, 1200}) visits.push_back({SettingsTab::basic, width});
    // The button under every pane asks before it restores anything, and says so in one form.
    std::set<std::string> restoreTitles;
    for (const auto& [tab, width] : visits) {
        controller.select(tab, false);
        window->resize(width, window->height());
        settle();
        QWidget* pane = controller.controls().paneViews[tab];
        SCOPED_TRACE(std::string(paneIdentifier(tab)) + " at " + std::to_string(width) + " wide");
        EXPECT_EQ(faults(pane, hiddenOnPurpose), std::vector<std::string>{});
        if (c.resetButton->isVisible()) restoreTitles.insert(c.resetButton->text().toStdString());
    }
    EXPECT_EQ(restoreTitles, std::set<std::string>{tx("dictation.settings.reset.menu").toStdString()});
}

// In a Wayland session the basic page, where a new user chooses the voice key, says under it that
// keys and typing reach X11 windows only; in an X11 session it says nothing of it, whatever Wayland
// display the environment still names.
TEST(SettingsBasicPage, InAWaylandSessionTheVoiceKeySaysWhereKeysAndTypingReach) {
    auto app = test::makeOffscreenApplication();
    for (const char* session : {"wayland", "x11"}) {
        SCOPED_TRACE(session);
        test::ScopedEnv type{"XDG_SESSION_TYPE", session};
        // Left over from an earlier Wayland login: the session type decides.
        test::ScopedEnv leftOver{"WAYLAND_DISPLAY", "wayland-0"};
        test::SettingsTestDomain domain;
        History history(historyIn(domain.dir() / "data"));
        SettingsWindowController controller(history);
        controller.show(std::nullopt, false);
        ASSERT_EQ(controller.selectedPaneTab(), SettingsTab::basic);
        settle();
        std::vector<std::string> shown;
        for (QLabel* label : controller.window()->findChildren<QLabel*>("waylandSessionNotice"))
            if (label->isVisible()) shown.push_back(label->text().toStdString());
        if (std::string(session) == "wayland") {
            EXPECT_EQ(shown, std::vector<std::string>{tx("dictation.session.wayland.title").toStdString()});
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
}

// The colours a widget is drawn with, enabled and disabled, and the picture of its icon.
std::string looks(QWidget* widget) {
    std::string text;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled})
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                                         QPalette::Button, QPalette::ButtonText, QPalette::Mid})
            text += widget->palette().color(group, role).name().toStdString() + " ";
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->icon().isNull())
        text += std::to_string(button->icon().pixmap(16).toImage().pixel(8, 8));
    return text;
}

// The pages that host a dictation pane: the window's rows and the pane's rows in one label column
// as wide as the widest of all their titles (a title over check boxes gives its place to theirs, but
// still counts); rows of other pages keep their own.
TEST(SettingsAppearance, TheWindowsRowsAndThePanesRowsShareTheLabelColumnOfTheirWidestTitle) {
    auto app = test::makeOffscreenApplication();
    test::SettingsTestDomain domain;
    History history(historyIn(domain.dir() / "data"));
    Config::reload();
    struct Page {
        const char* tab;
        std::vector<const char*> titles;  // every title of the page, rows first
        size_t rows;                      // how many of them stand as a row's title
    };
    const std::vector<Page> pages = {
        {"general",
         {"settings.system.language", "settings.general.clickPaste", "settings.general.editorReturn.label",
          "dictation.settings.sound.speed", "dictation.settings.sound.voice", "dictation.common.limit",
          "settings.general.displayStartup", "settings.general.behavior", "settings.general.updates",
          "dictation.settings.sound.title"},
         6},
        {"appearance",
         {"settings.system.appearance", "settings.general.backgroundOpacity", "dictation.settings.appearance.preview.position",
          "dictation.settings.appearance.preview.textSize", "dictation.settings.appearance.preview.frame",
          "dictation.settings.appearance.preview.title"},
         6},
    };
    for (const Page& page : pages) {
        SettingsWindowController controller(history);
        controller.show(page.tab, true);
        settle();
        std::vector<QString> titles;
        for (const char* key : page.titles) titles.push_back(tx(key));
        const int column = int(std::ceil(SettingsUI::formLabelWidth(titles, tx("settings.form.labelSuffix"))));
        std::map<QString, int> floors;
        for (QWidget* widget : controller.window()->findChildren<QWidget*>())
            if (auto* row = dynamic_cast<SettingsCardRow*>(widget); row && row->titleLabel())
                floors[row->titleLabel()->text()] = row->titleFloor();
        for (size_t i = 0; i < page.rows; ++i) {
            const QString shown = *SettingsCards::strippedTitle(titles[i]);
            ASSERT_TRUE(floors.contains(shown)) << page.tab << ": " << shown.toStdString();
            EXPECT_EQ(floors[shown], column) << page.tab << ": " << shown.toStdString();
        }
        const QString other = *SettingsCards::strippedTitle(tx("settings.general.historyMaxCount"));
        ASSERT_TRUE(floors.contains(other)) << page.tab;
        EXPECT_EQ(floors[other], 0) << page.tab;
    }
}

TEST(SettingsAppearance, ASwitchToDarkWhileTheWindowIsOpenGivesWhatOpeningItInDarkGives) {
    auto app = test::makeOffscreenApplication();
    test::SettingsTestDomain domain;
    History history(historyIn(domain.dir() / "data"));
    domain.store({{"appearance", "light"}});
    Config::reload();
    SettingsWindowController switched(history);
    switched.show("appearance", false);
    settle();
    // The user picks Dark in the open window.
    QComboBox* appearance = switched.controls().appearanceMode;
    appearance->setCurrentIndex(2);
    emit appearance->activated(2);
    settle();
    ASSERT_EQ(Config::reload().appearance, AppAppearance::dark);
    switched.select(SettingsTab::general, false);
    // The window opened in dark visits the same panes in the same order, so that both windows hold
    // their widgets in one order and are compared widget by widget.
    SettingsWindowController openedInDark(history);
    openedInDark.show("appearance", false);
    settle();
    openedInDark.select(SettingsTab::general, false);
    settle();

    const auto before = switched.window()->findChildren<QWidget*>();
    const auto after = openedInDark.window()->findChildren<QWidget*>();
    ASSERT_EQ(before.size(), after.size());
    std::vector<std::string> differences;
    for (qsizetype i = 0; i < before.size(); ++i)
        if (looks(before[i]) != looks(after[i])) differences.push_back(describe(before[i]) + ": " + looks(before[i]) + "| " + looks(after[i]));
    EXPECT_EQ(differences, std::vector<std::string>{});
    // Disabled text reads darker than enabled text.
    const QPalette dark = QApplication::palette();
    EXPECT_LT(dark.color(QPalette::Disabled, QPalette::WindowText).lightness(),
              dark.color(QPalette::Active, QPalette::WindowText).lightness());
}

// The basic page's column: the gaps between headings, cards, groups and the footer, the picture
// cards of the listening display, and the room a short row title keeps.
// A page of `width` points that shows the column, laid out.
struct Page {
    QWidget root;
    explicit Page(QWidget* column, int width) {
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(column);
        layout->addStretch(1);  // the column keeps the height its width asks for
        root.resize(width, 900);
        root.show();
        QApplication::processEvents();
    }
    QRect frame(const QWidget* view) const { return QRect(view->mapTo(&root, QPoint(0, 0)), view->size()); }
    // The gap from the bottom of one view to the top of the next.
    int gap(const QWidget* above, const QWidget* below) const { return frame(below).top() - frame(above).bottom() - 1; }
};

// The widgets of that kind below a view, in the order of the tree (the card kit's classes are not
// known to Qt's own casts).
template <class T>
std::vector<T*> widgetsBelow(const QWidget* view) {
    std::vector<T*> found;
    for (QWidget* child : view->findChildren<QWidget*>())
        if (auto* widget = dynamic_cast<T*>(child)) found.push_back(widget);
    return found;
}

QComboBox* displayPopUp(int items) {
    auto* popUp = new QComboBox();
    for (int i = 0; i < items; ++i) popUp->addItem(QString::number(i));
    return popUp;
}

TEST(SettingsBasicLayout, HeadingsCardsGroupsAndTheFooterKeepTheirGaps) {
    auto app = test::makeOffscreenApplication();
    QComboBox* display = displayPopUp(3);
    auto* below = SettingsUI::caption("Under the first card.");
    auto* sounds = new QPushButton("Sounds");
    const SettingsBasicLayout::Built built = SettingsBasicLayout::build(
        {{"voice", QString("Voice"), {{"voice.display", QString("Display"), {new QPushButton("dropped")}}}, {below}},
         {"plain", std::nullopt, {{"plain.row", QString("Plain"), {new QPushButton("Go")}}}, {}},
         {"general", QString("General"), {{"general.sounds", QString("Sounds"), {sounds}}}, {}}},
        display, "The footer.");
    Page page(built.view, 560);
    const QWidget *voice = built.groups.at("voice"), *plain = built.groups.at("plain"), *general = built.groups.at("general");
    auto childCard = [](const QWidget* group) { return widgetsBelow<SettingsCard>(group).at(0); };
    auto childHeading = [](const QWidget* group) {
        return group->findChild<QLabel*>(SettingsGroupHeading::identifier);
    };

    // A heading 6 points above its card; what follows the card 16 points below it.
    ASSERT_NE(childHeading(voice), nullptr);
    EXPECT_EQ(page.gap(childHeading(voice), childCard(voice)), 6);
    EXPECT_EQ(page.gap(childCard(voice), below), 16);
    EXPECT_EQ(page.gap(childHeading(general), childCard(general)), 6);
    EXPECT_EQ(voice->objectName(), SettingsCards::headedGroupIdentifier);
    // A section without a title has no heading and no identifier; groups stand 16 points apart.
    EXPECT_EQ(childHeading(plain), nullptr);
    EXPECT_NE(plain->objectName(), SettingsCards::headedGroupIdentifier);
    EXPECT_EQ(page.gap(voice, plain), 16);
    EXPECT_EQ(page.gap(plain, general), 16);
    // The footer 8 points below the last group.
    QLabel* footer = nullptr;
    for (QLabel* label : built.view->findChildren<QLabel*>())
        if (label->text() == "The footer.") footer = label;
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(page.gap(general, footer), 8);
    // The display row holds the pictures alone: the button it brought is dropped.
    for (QPushButton* button : voice->findChildren<QPushButton*>()) EXPECT_NE(button->text(), "dropped");

    if (const char* out = std::getenv("VARNOLI_BASIC_LAYOUT_PNG")) page.root.grab().save(QString::fromUtf8(out));
}

TEST(SettingsBasicLayout, PictureCardsShareTheRowAndAreAsHighAsTheFirst) {
    auto app = test::makeOffscreenApplication();
    for (int items : {3, 2}) {
        SCOPED_TRACE(items);
        QComboBox* display = displayPopUp(items);
        const SettingsBasicLayout::Built built =
            SettingsBasicLayout::build({{"voice", QString("Voice"), {{"voice.display", QString("Display"), {}}}, {}}},
                                       display, "Footer");
        Page page(built.view, 560);
        const auto cards = widgetsBelow<DesignPictureChoice>(built.view);
        ASSERT_EQ(cards.size(), size_t(items));  // surplus choices are skipped
        for (DesignPictureChoice* card : cards) {
            EXPECT_EQ(card->height(), cards[0]->height());
            EXPECT_NEAR(card->width(), cards[0]->width(), 1);
            EXPECT_GE(card->width(), 96);  // three choices were given: 96, whatever was made
            EXPECT_GT(card->height(), 34);
        }
        EXPECT_EQ(page.frame(cards[1]).left() - page.frame(cards[0]).right() - 1, 8);
    }
}

TEST(SettingsBasicLayout, AShortTitleKeepsItsLineWhereTheRowHasRoomAndYieldsToItsControls) {
    auto app = test::makeOffscreenApplication();
    for (int width : {560, 300}) {
        SCOPED_TRACE(width);
        auto* control = new QPushButton("A rather wide button of this row");
        const SettingsBasicLayout::Built built = SettingsBasicLayout::build(
            {{"general", QString("General"), {{"general.row", QString("Sound volume"), {control}}}, {}}}, displayPopUp(0),
            "Footer");
        Page page(built.view, width);
        SettingsCardRow* row = nullptr;
        for (SettingsCardRow* candidate : widgetsBelow<SettingsCardRow>(built.view))
            if (candidate->titleLabel()) row = candidate;
        ASSERT_NE(row, nullptr);
        QLabel* title = row->titleLabel();
        EXPECT_EQ(row->titleFloor(),
                  int(std::ceil(QFontMetricsF(title->font()).horizontalAdvance(title->text()))) + 1);
        // Never under the controls, which come first.
        const bool beside = !row->controlsBelow();
        if (beside) {
            EXPECT_LE(page.frame(title).right(), page.frame(control).left());
        }
        // Where the row has room, the title is one line.
        if (width == 560) {
            EXPECT_TRUE(beside);
            EXPECT_EQ(title->height(), title->heightForWidth(row->titleFloor()));
            EXPECT_GE(title->width(), row->titleFloor() - 2);
        }
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
