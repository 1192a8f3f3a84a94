// What assistive technologies are told about the drawn parts: each reads as one element.
#include "tebrin/Desktop/ui/DesignParts.h"
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/Desktop/ui/DesignKit.h"
#include "tebrin/Desktop/ui/WizardBox.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Asks Qt for the interface a screen reader would get. EXPECT does not stop the function, so a
// missing one is recorded as a failure and null is still returned. The interface belongs to Qt and
// must not be deleted by the caller.
QAccessibleInterface* element(QWidget* widget) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    EXPECT_NE(element, nullptr);
    return element;
}

// A view below one element is no element of its own.
void expectUnlisted(QWidget* widget) {
    // Qt still hands out an interface when asked for the inner widget directly, so being unlisted
    // shows in what it answers: no role, invisible, no name and no children.
    QAccessibleInterface* inner = element(widget);
    if (!inner) return;
    EXPECT_EQ(inner->role(), QAccessible::NoRole);
    EXPECT_TRUE(inner->state().invisible);
    EXPECT_EQ(inner->text(QAccessible::Name), "");
    EXPECT_EQ(inner->childCount(), 0);
}

TEST(DesignPartsTests, APictureCardIsOneRadioButtonWhoseValueFollowsTheChoice) {
    auto app = test::makeOffscreenApplication();
    auto* picture = new QLabel("picture");
    DesignPictureChoice card(picture, "Instant", DesignColor::accent());
    QAccessibleInterface* radio = element(&card);
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->role(), QAccessible::RadioButton);
    EXPECT_EQ(radio->text(QAccessible::Name), "Instant");
    EXPECT_EQ(radio->text(QAccessible::Value), "0");
    EXPECT_EQ(radio->childCount(), 0);
    EXPECT_EQ(radio->child(0), nullptr);
    // The interface fetched before the change is used again, so its value has to follow the card
    // without a new query.
    card.setChosen(true);
    EXPECT_EQ(radio->text(QAccessible::Value), "1");
    card.setChosen(false);
    EXPECT_EQ(radio->text(QAccessible::Value), "0");

    // The box, read as one static text of its own before, now lies below the card.
    expectUnlisted(&card.box());
    expectUnlisted(&card.dot());
    expectUnlisted(picture);
}

TEST(DesignPartsTests, AMarkedViewHidesEverythingBelowAlsoWhenItWasReadBefore) {
    auto app = test::makeOffscreenApplication();
    QWidget view;
    auto* label = new QLabel("Inner text", &view);
    auto* inner = new QWidget(&view);
    auto* layout = new QVBoxLayout(&view);
    layout->addWidget(label);
    layout->addWidget(inner);
    // The inner part is marked first and has a name of its own, so the later mark on the whole
    // view must also silence a part that was already marked.
    DesignParts::readAsOne(inner, "Inner part", QAccessible::StaticText);
    // As when a screen reader walked the window before.
    ASSERT_EQ(element(&view)->childCount(), 2);
    ASSERT_EQ(element(label)->role(), QAccessible::StaticText);
    ASSERT_EQ(element(inner)->text(QAccessible::Name), "Inner part");

    DesignParts::readAsOne(&view, "Whole view", QAccessible::Grouping);
    // Queried again instead of kept from before, so the test holds even if marking puts a new
    // interface in place of the old one.
    QAccessibleInterface* one = element(&view);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->role(), QAccessible::Grouping);
    EXPECT_EQ(one->text(QAccessible::Name), "Whole view");
    EXPECT_EQ(one->childCount(), 0);
    expectUnlisted(label);
    expectUnlisted(inner);
}

TEST(DesignPartsTests, APressableIsOneButtonNamedByItsTextThatAPressClicks) {
    auto app = test::makeOffscreenApplication();
    DesignPressable pressable(8);
    // The label and the button's own text hold the same words. With the label unlisted, they are
    // read once, as the button's name.
    auto* title = new QLabel("Open home", &pressable);
    pressable.setText("Open home");
    int clicks = 0;
    QObject::connect(&pressable, &QAbstractButton::clicked, [&] { ++clicks; });

    QAccessibleInterface* button = element(&pressable);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), "Open home");
    EXPECT_EQ(button->childCount(), 0);
    expectUnlisted(title);
    expectUnlisted(&pressable.wash());

    QAccessibleActionInterface* actions = button->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // This is the way assistive technologies press a button, with no mouse event involved. No
    // event loop runs before the count is checked, so clicked has to be emitted before doAction
    // returns.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
