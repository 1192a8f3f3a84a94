/*
 * Drives the settings widgets offscreen: cards built from form rows, the number row, slider,
 * panel, reset sheet, sidebar, symbols and a whole sample pane. Each test creates the application
 * object before its widgets, so that it outlives those on the stack. Input arrives as calls to
 * click() or as key and mouse events sent straight to a widget, and callbacks add to local
 * counters or lists that the checks then read. Card geometry is read after the layouts have run,
 * because sizes are not final before that.
 */
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/Settings/SettingsTab.h"
#include "tebrin/Settings/TrailingDebounce.h"
#include "tebrin/Settings/ui/SettingsCards.h"
#include "tebrin/Settings/ui/SettingsPaneController.h"
#include "tebrin/Settings/ui/SettingsSidebar.h"
#include "tebrin/Settings/ui/SettingsSymbols.h"
#include "tebrin/Settings/ui/SettingsUI.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Desktop/ui/Alerts.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The cast is unchecked, so it relies on a card holding nothing but SettingsCardRow objects among
// its rows.
std::vector<SettingsCardRow*> cardRows(SettingsCard& card) {
    std::vector<SettingsCardRow*> rows;
    for (QWidget* row : card.rows()) rows.push_back(static_cast<SettingsCardRow*>(row));
    return rows;
}

QString titleOf(SettingsCardRow* row) { return row->titleLabel() ? row->titleLabel()->text() : QString(); }

// Lays a card out at a width the way its column would.
void layOut(SettingsCard& card, int width) {
    // The order matters: the card takes its height for this width first, its layout then sizes the
    // rows, and after that each row can place its own views. Without activate() the layouts would
    // wait for a pass of the event loop.
    card.resize(width, card.heightForWidth(width));
    card.layout()->activate();
    for (QWidget* row : card.rows()) row->layout()->activate();
}

TEST(SettingsKitWidgetTests, FormRowsBecomeTheExpectedCardRows) {
    auto app = test::makeOffscreenApplication();
    auto* ocr = new SettingsCheckbox("Recognise text in images");
    auto* ocrCaption = SettingsUI::caption("Runs on this computer.");
    auto* clear = new QPushButton("Clear history…");
    auto* sort = new QComboBox;
    sort->addItems({"Last copied", "First copied"});
    auto* sortLabel = SettingsUI::caption("Order of the list");
    auto* sortGroup = SettingsUI::horizontal({sortLabel, sort}, 8);
    auto* list = new QScrollArea;
    auto* add = new QPushButton("Add…");
    // Five form rows give four card rows: the untitled caption joins the checkbox row in front of
    // it, while the untitled button cannot join a row that ends in a list.
    SettingsCard* card = SettingsCards::card({
        {QString("OCR:"), {ocr}},
        {std::nullopt, {ocrCaption}},
        {QString("Sort:"), {sortGroup}},
        {QString("Ignored apps"), {add, list}},
        {std::nullopt, {clear}},
    });
    auto rows = cardRows(*card);
    ASSERT_EQ(rows.size(), 4u);
    // The checkbox row: the checkbox's title, its caption, the switch at the trailing edge.
    EXPECT_EQ(titleOf(rows[0]), "Recognise text in images");
    EXPECT_EQ(rows[0]->captionViews(), (std::vector<QWidget*>{ocrCaption}));
    ASSERT_EQ(rows[0]->controls().size(), 1u);
    EXPECT_EQ(rows[0]->controls()[0], ocr->mirror());
    // The real checkbox stays in the row as a hidden child and keeps the state and signals, while
    // its mirror is what the user sees.
    EXPECT_TRUE(SettingsCards::isHiddenFlag(ocr));
    EXPECT_EQ(ocr->parentWidget(), rows[0]);
    // The pop-up group is split: the pop-up trails, its label goes under the title.
    EXPECT_EQ(titleOf(rows[1]), "Sort");
    EXPECT_EQ(rows[1]->controls(), (std::vector<QWidget*>{sort}));
    EXPECT_EQ(rows[1]->captionViews(), (std::vector<QWidget*>{sortLabel}));
    EXPECT_LE(sort->maximumWidth(), 300);
    // A button then a list: one row, the list under it; the untitled button after a list: its own row.
    EXPECT_EQ(titleOf(rows[2]), "Ignored apps");
    EXPECT_EQ(rows[2]->controls(), (std::vector<QWidget*>{add}));
    EXPECT_EQ(rows[2]->fullWidthView(), list);
    EXPECT_EQ(rows[3]->titleLabel(), nullptr);
    EXPECT_EQ(rows[3]->controls(), (std::vector<QWidget*>{clear}));

    // The switch drives the checkbox like a click; code moves the switch without the action.
    int clicks = 0;
    // QCheckBox emits clicked for a user's click but not for setChecked(), so the count tells the
    // two directions apart: 1 after the mirror is clicked, and still 1 after code unchecks the
    // box.
    QObject::connect(ocr, &QCheckBox::clicked, [&] { ++clicks; });
    ocr->mirror()->click();
    EXPECT_TRUE(ocr->isChecked());
    EXPECT_EQ(clicks, 1);
    ocr->setChecked(false);
    EXPECT_FALSE(ocr->mirror()->isChecked());
    EXPECT_EQ(clicks, 1);
    ocr->setEnabled(false);
    EXPECT_FALSE(ocr->mirror()->isEnabled());
    EXPECT_EQ(rows[0]->titleLabel()->palette().color(QPalette::WindowText),
              rows[0]->titleLabel()->palette().color(QPalette::Disabled, QPalette::WindowText));
    ocr->setTitle("Read text in images");
    EXPECT_EQ(titleOf(rows[0]), "Read text in images");
    // The checkbox is a child of its row and the row belongs to the card, so one delete frees
    // them; it must come before the application object goes at the end of the scope.
    delete card;
}

TEST(SettingsKitWidgetTests, HiddenContentHidesTheRowAndHiddenRowsHideTheCard) {
    auto app = test::makeOffscreenApplication();
    auto* first = new QPushButton("Export…");
    auto* second = new QPushButton("Import…");
    auto* third = new QPushButton("Open folder");
    SettingsCard* card = SettingsCards::card({{std::nullopt, {first, second}}, {QString("Folder"), {third}}});
    auto* column = SettingsCards::column({card}, 16);
    column->resize(500, 300);
    column->show();
    auto rows = cardRows(*card);
    ASSERT_EQ(rows.size(), 2u);

    first->hide();
    EXPECT_FALSE(SettingsCards::isHiddenFlag(rows[0]));
    second->hide();  // every control of the untitled row is hidden
    EXPECT_TRUE(SettingsCards::isHiddenFlag(rows[0]));
    EXPECT_TRUE(rows[0]->hiddenForEmptiness());
    EXPECT_FALSE(SettingsCards::isHiddenFlag(card));
    rows[1]->hide();  // and now every row
    EXPECT_TRUE(SettingsCards::isHiddenFlag(card));
    EXPECT_TRUE(card->hiddenForEmptiness());
    // Showing one control undoes both steps: the row had been hidden for being empty, and so had
    // the card, so each returns by itself.
    second->show();
    EXPECT_FALSE(SettingsCards::isHiddenFlag(rows[0]));
    EXPECT_FALSE(SettingsCards::isHiddenFlag(card));

    // A card its owner hid stays hidden; so does a row.
    card->hide();
    // The card was hidden by a direct call, so a row turning visible must not bring it back. The
    // same holds one level down, where a button shown again leaves its directly hidden row as it
    // is.
    rows[1]->show();
    EXPECT_TRUE(SettingsCards::isHiddenFlag(card));
    rows[0]->hide();
    first->show();
    EXPECT_TRUE(SettingsCards::isHiddenFlag(rows[0]));
    delete column;
}

TEST(SettingsKitWidgetTests, NarrowRowsMoveTheirControlsUnderTheTitleAndBack) {
    auto app = test::makeOffscreenApplication();
    auto* button = new QPushButton("Choose a different folder…");
    auto* caption = SettingsUI::caption("Where the pins of this computer are kept.");
    SettingsCard* card = SettingsCards::card({{QString("Synchronisation folder"), {button, caption}}});
    SettingsCardRow* row = cardRows(*card).front();
    card->show();

    layOut(*card, 600);
    EXPECT_FALSE(row->controlsBelow());
    int wideHeight = row->height();
    // Beside: the button is centred on the title and ends 20 points inside the row.
    EXPECT_EQ(button->geometry().right() + 1, 600 - 20);
    EXPECT_NEAR(button->geometry().center().y(), row->titleLabel()->geometry().center().y(), 1);

    // Adds up what a row needs to keep its controls beside the title: 20 points at each side, the
    // narrowest title, a gap of 12 and the button. Taking 8 away makes it just too tight, and as
    // the sum uses measured widths it does not depend on one font.
    int narrow = 20 + int(row->titleMinimumWidth()) + 12 + button->sizeHint().width() + 20 - 8;
    layOut(*card, narrow);
    EXPECT_TRUE(row->controlsBelow());
    EXPECT_GT(row->height(), wideHeight);
    // Below: 6 points under the caption.
    EXPECT_EQ(button->geometry().top(), caption->geometry().bottom() + 1 + 6);

    layOut(*card, 600);
    EXPECT_FALSE(row->controlsBelow());
    EXPECT_EQ(row->height(), wideHeight);

    // With the button hidden the controls are back beside the title whatever the width.
    layOut(*card, narrow);
    // The narrow pass before this puts the controls below, so the check afterwards proves that
    // hiding the button moves them back, not that they had stayed beside the title.
    button->hide();
    layOut(*card, narrow);
    EXPECT_FALSE(row->controlsBelow());
    delete card;
}

TEST(SettingsKitWidgetTests, NumberRowCommitsClampedNumbersAndRevertsAnythingElse) {
    auto app = test::makeOffscreenApplication();
    std::vector<int64_t> commits;
    NumberRow row(10, 10000, 1000, 10, "entries", [&](int64_t v) { commits.push_back(v); });
    row.container->show();
    struct Case {
        const char* typed;
        std::optional<int64_t> commits;
        const char* shows;
    };
    // The cases depend on their order. 123456 is clamped and commits 10000, and the five entries
    // after it are refused, so each puts that 10000 back in the field.
    const Case cases[] = {
        {" 250 ", 250, "250"}, {"+20", 20, "20"},    {"-5", 10, "10"},         {"123456", 10000, "10000"},
        {"abc", {}, "10000"},  {"", {}, "10000"},   {"   ", {}, "10000"},     {"99999999999999999999", {}, "10000"},
        {"1.5", {}, "10000"},
    };
    for (const Case& c : cases) {
        commits.clear();
        row.field->setFocus();
        row.field->setText(c.typed);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(row.field, &enter);
        EXPECT_EQ(commits, c.commits ? std::vector<int64_t>{*c.commits} : std::vector<int64_t>{}) << c.typed;
        EXPECT_EQ(row.field->text(), c.shows) << c.typed;
        EXPECT_EQ(row.stepper->value(), row.committedValue()) << c.typed;
    }
    // Typing moves the stepper, clamped, and commits nothing; the stepper commits at once.
    commits.clear();
    row.field->setText("");
    row.field->setFocus();
    QKeyEvent nine(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, "9");
    for (int i = 0; i < 5; ++i) QApplication::sendEvent(row.field, &nine);
    EXPECT_EQ(row.stepper->value(), 10000);
    EXPECT_TRUE(commits.empty());
    // setValue() must not count as a commit: the list holds 510 alone afterwards, without 500.
    row.setValue(500);
    row.stepper->stepBy(1);
    EXPECT_EQ(commits, std::vector<int64_t>{510});
    EXPECT_EQ(row.field->text(), "510");
}

TEST(SettingsKitWidgetTests, ASliderDragWritesOnceAtItsEnd) {
    auto app = test::makeOffscreenApplication();
    LiveDragSlider slider;
    slider.setRange(0, 100);
    slider.setValue(50);
    slider.resize(200, 24);
    slider.show();
    int previews = 0, writes = 0;
    // A change during a drag counts as a preview and one outside it as a write. isDragging must
    // therefore be true from the first move's change to the last, or the total would exceed the
    // single write from onDragEnd. Connecting after setValue(50) keeps that change out of the
    // counts.
    QObject::connect(&slider, &QSlider::valueChanged, [&] {
        if (slider.isDragging) ++previews;
        else ++writes;
    });
    slider.onDragEnd = [&] { ++writes; };
    auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(x, 12), slider.mapToGlobal(QPointF(x, 12)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&slider, &event);
    };
    // Value 50 of 0 to 100 puts the knob in the middle of the 200 point slider, so pressing at x =
    // 100 grabs it instead of clicking the groove.
    send(QEvent::MouseButtonPress, 100, Qt::LeftButton);  // on the knob
    for (int x = 110; x <= 180; x += 10) send(QEvent::MouseMove, x, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, 180, Qt::NoButton);
    EXPECT_GT(previews, 1);
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(slider.isDragging);
}

TEST(SettingsKitWidgetTests, DebounceOnTheEventLoopRunsTheLastAction) {
    auto app = test::makeOffscreenApplication();
    std::vector<int> ran;
    TrailingDebounce debounce(0.01, SettingsUI::mainLoopWait());
    debounce.schedule([&] { ran.push_back(1); });
    debounce.schedule([&] { ran.push_back(2); });
    while (debounce.hasPending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // One more pass gives a leftover wait of the first action the chance to fire, which would show
    // up in the list.
    QApplication::processEvents();
    EXPECT_EQ(ran, std::vector<int>{2});
}

TEST(SettingsKitWidgetTests, EscapeClosesAPanelUnlessItIsToldNotTo) {
    auto app = test::makeOffscreenApplication();
    SettingsPanel panel;
    panel.show();
    // The same event object is sent twice. It starts out accepted, as Qt events do, so finding it
    // still accepted after the first send means the panel did not ignore it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    panel.closesOnEscape = false;
    QApplication::sendEvent(&panel, &escape);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(escape.isAccepted());  // consumed, never reaching the content
    panel.closesOnEscape = true;
    QApplication::sendEvent(&panel, &escape);
    EXPECT_FALSE(panel.isVisible());
}

// A pane that counts what the window asks of it.
QAbstractButton* confirmButton(QMessageBox* sheet) {
    // Finds the button by role, not by label or place, so the test does not rest on wording or on
    // the platform's button order.
    for (QAbstractButton* button : sheet->buttons())
        if (sheet->buttonRole(button) == QMessageBox::DestructiveRole) return button;
    return nullptr;
}

// A minimal pane that records calls. The view is a member, so it lives and dies with the pane, and
// an empty plan means there is nothing to reset, for which resetPane() returns null.
struct CountingPane : SettingsPaneController {
    QWidget widget;
    int loads = 0, endings = 0;
    std::optional<SettingsResetPlan> plan;
    QWidget* view() override { return &widget; }
    void loadValues(const Config&) override { ++loads; }
    void endEditing() override { ++endings; }
    std::optional<SettingsResetPlan> resetPlan() override { return plan; }
};

TEST(SettingsKitWidgetTests, PaneResetConfirmsInASheetAndReloadsThePane) {
    auto app = test::makeOffscreenApplication();
    QWidget window;
    window.show();
    CountingPane pane;
    pane.paneDidHide();
    EXPECT_EQ(pane.endings, 1);  // the default hide ends editing
    EXPECT_EQ(resetPane(&window, &pane, nullptr, nullptr), nullptr);  // no plan: nothing

    std::vector<bool> applied;
    int after = 0;
    // The checkbox starts on and is switched off below, so the false received by the action shows
    // that the box is read when the user confirms, not when the sheet opens.
    pane.plan = SettingsResetPlan{"Reset?", "Cannot be undone.", "Reset", SettingsResetPlan::Checkbox{"Also the list", true},
                                  [&](bool on) { applied.push_back(on); }};
    // The pane is given as a function besides the pointer, so that it is looked up again on
    // confirmation; by then it may be gone, as in the last case.
    QMessageBox* sheet = resetPane(&window, &pane, [&] { return &pane; }, [&] { ++after; });
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Return alone does not confirm; Escape cancels.
    ASSERT_NE(confirmButton(sheet), nullptr);
    EXPECT_NE(sheet->defaultButton(), confirmButton(sheet));
    EXPECT_NE(sheet->escapeButton(), confirmButton(sheet));
    sheet->checkBox()->setChecked(false);
    confirmButton(sheet)->click();  // the destructive button
    QApplication::processEvents();
    EXPECT_EQ(applied, std::vector<bool>{false});
    EXPECT_EQ(pane.loads, 1);
    EXPECT_EQ(after, 1);

    sheet = resetPane(&window, &pane, [&] { return &pane; }, [&] { ++after; });
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(sheet, &escape);
    QApplication::processEvents();
    // A cancelled sheet runs neither the action nor the callback, so both counts keep their value
    // from the first sheet.
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_EQ(after, 1);

    // A pane gone by the time the user confirms: only the plan's own action runs.
    sheet = resetPane(&window, &pane, [] { return nullptr; }, [&] { ++after; });
    confirmButton(sheet)->click();
    QApplication::processEvents();
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_EQ(pane.loads, 1);
}

TEST(SettingsKitWidgetTests, SidebarReportsClicksButNotHighlights) {
    auto app = test::makeOffscreenApplication();
    SettingsSidebar sidebar;
    std::vector<SettingsTab> all(allSettingsTabs.begin(), allSettingsTabs.end());
    sidebar.setRows(settingsSidebarRows(all));
    sidebar.resize(190, 700);
    sidebar.show();
    std::vector<SettingsTab> selected;
    sidebar.onSelect = [&](SettingsTab tab) { selected.push_back(tab); };
    EXPECT_EQ(sidebar.width(), 190);
    EXPECT_EQ(sidebar.tableView->geometry().top(), 52);
    EXPECT_EQ(sidebar.tableView->geometry().bottom() + 1, 700 - 8);

    sidebar.highlight(SettingsTab::pins);
    EXPECT_TRUE(selected.empty());
    // Rows are counted with their headings: 15 is the pins pane and 2 the general one, the
    // numbering settingsSidebarRows() gives.
    EXPECT_TRUE(sidebar.isRowBold(15));
    EXPECT_FALSE(sidebar.tableView->item(1)->flags() & Qt::ItemIsSelectable);  // a heading

    // A click on a pane row.
    QListWidgetItem* general = sidebar.tableView->item(2);
    // visualItemRect() answers in viewport coordinates, so the events go to the viewport and not
    // to the list itself.
    QRect place = sidebar.tableView->visualItemRect(general);
    QMouseEvent press(QEvent::MouseButtonPress, place.center(), sidebar.tableView->viewport()->mapToGlobal(place.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, place.center(),
                        sidebar.tableView->viewport()->mapToGlobal(place.center()), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(sidebar.tableView->viewport(), &press);
    QApplication::sendEvent(sidebar.tableView->viewport(), &release);
    EXPECT_EQ(selected, std::vector<SettingsTab>{SettingsTab::general});
    EXPECT_TRUE(sidebar.isRowBold(2));
    EXPECT_FALSE(sidebar.isRowBold(15));
    sidebar.highlight(SettingsTab::general);  // already selected: nothing
    EXPECT_EQ(selected.size(), 1u);
}

TEST(SettingsKitWidgetTests, EveryPictureOfTheKitIsBundled) {
    auto app = test::makeOffscreenApplication();
    std::vector<QString> names = {"exclamationmark.triangle.fill", "info.circle", "chevron.down", "chevron.right",
                                  "plus", "minus"};
    // paneSymbol() gives characters with a length, so both are passed instead of relying on a
    // closing zero.
    for (SettingsTab tab : allSettingsTabs) names.push_back(QString::fromUtf8(paneSymbol(tab).data(), int(paneSymbol(tab).size())));
    for (const QString& name : names) {
        QImage image = SettingsSymbols::image(name, 16, Qt::red);
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        // A picture can load and still draw nothing, so at least one pixel must have some opacity;
        // the loops stop at the first one.
        bool painted = false;
        for (int y = 0; y < image.height() && !painted; ++y)
            for (int x = 0; x < image.width() && !painted; ++x) painted = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(painted) << name.toStdString();
    }
    EXPECT_TRUE(SettingsSymbols::image("no.such.symbol", 16, Qt::red).isNull());
}

// A sample pane of cards, rendered offscreen: light cards on the light page, a faint fill when dark.
TEST(SettingsKitWidgetTests, ASamplePaneRendersItsCardsOnThePage) {
    auto app = test::makeOffscreenApplication();
    for (bool dark : {false, true}) {
        BackdropView page;
        QPalette palette = page.palette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x20));
            palette.setColor(QPalette::Base, QColor(0x28, 0x28, 0x2A));
            palette.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
            palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
            palette.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
            palette.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3C));
        }
        page.setPalette(palette);
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* showIcon = new SettingsCheckbox("Show the icon in the panel");
        showIcon->setChecked(true);
        auto* pause = new SettingsCheckbox("Pause recording");
        auto* length = new NumberRow(10, 10000, 1000, 10, "entries", nullptr);
        // The row object gets the page as its parent because its container goes into the card on
        // its own; the page then deletes both at the end of each round.
        length->setParent(&page);
        length->setValue(1000);
        auto* order = new QComboBox;
        order->addItems({"Last copied first", "First copied first"});
        auto* callout = new InlineCallout("Accessibility is off", "Pasting needs the accessibility bus.",
                                          InlineCallout::Action{"Open settings", nullptr}, 470, nullptr);
        auto* lengthCard = SettingsCards::card({{QString("History length:"), {length->container}}, {QString("Order:"), {order}}});
        QWidget* section = SettingsUI::keyboardSection("History", QString("How much the history keeps."), {lengthCard});
        SettingsPane* pane = SettingsUI::pane({
            SettingsGroupHeading::make("General"),
            SettingsCards::card({{QString("Show icon"), {showIcon}},
                                 {std::nullopt, {SettingsUI::caption("The icon opens the history and the settings.")}},
                                 {QString("Recording"), {pause}}}),
            callout,
            section,
        });
        layout->addWidget(pane);
        page.resize(560, 420);
        page.show();
        QApplication::processEvents();
        QImage image = page.grab().toImage();
        // With this variable set, each round also saves its picture under the given prefix: a
        // value of out/pane gives out/pane-light.png and out/pane-dark.png.
        if (const char* out = std::getenv("VARNOLI_SETTINGS_SAMPLE_PNG"))
            image.save(QString::fromUtf8(out) + (dark ? "-dark.png" : "-light.png"));
        SettingsCard* card = nullptr;
        // Either card on the page would do: both have two rows, as the untitled caption joins the
        // checkbox row, so a single separator is expected below.
        for (QWidget* child : page.findChildren<QWidget*>())
            if ((card = dynamic_cast<SettingsCard*>(child))) break;
        ASSERT_NE(card, nullptr);
        // A point 3 below the top edge at half width lies above the text of the first row, so the
        // sample is the card's fill. The grabbed image is in device pixels, hence the scaling by
        // its ratio.
        QPoint inside = card->mapTo(&page, QPoint(card->width() / 2, 3));
        QColor cardColor = image.pixelColor(inside * image.devicePixelRatio());
        QColor pageColor = image.pixelColor(QPoint(2, 2) * image.devicePixelRatio());
        if (dark) {
            EXPECT_GT(cardColor.lightness(), pageColor.lightness());  // faint white over the page
            // The upper limit catches a card that kept its light fill, which would also be lighter
            // than the dark page.
            EXPECT_LT(cardColor.lightness(), 90);
        } else {
            EXPECT_EQ(cardColor, QColor(Qt::white));
            EXPECT_EQ(pageColor, QColor(242, 243, 245));
        }
        // A headed group stands 24 points below what comes before it; its card 6 points below its heading.
        auto top = [&](QWidget* w) { return w->mapTo(&page, QPoint()).y(); };
        EXPECT_EQ(top(section) - (top(callout) + callout->height()), 24);
        QWidget* headingBlock = SettingsCards::arrangedSubviews(section).front();
        EXPECT_EQ(top(lengthCard) - (top(headingBlock) + headingBlock->height()), 6);
        // Rows of a card are separated by hairlines 20 points in from both sides.
        auto bars = card->separatorFrames();
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_EQ(bars[0].left(), 20);
        EXPECT_EQ(bars[0].width(), card->width() - 40);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
