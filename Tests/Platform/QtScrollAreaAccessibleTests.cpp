#include "Platform/linux/QtScrollAreaAccessible.h"
#include "Support/QtWidgetsTestApplication.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace varnoli {
namespace {

// An assistive tool counts a scroll area's parts and then asks for each; the vertical bar hides
// in between (its content shrank): the part it counted is no longer there, and the answer is none.
TEST(ScrollAreaAccessible, APartAskedForAfterItsScrollBarHidGivesNothing) {
    auto app = test::makeOffscreenApplication();
    installScrollAreaAccessible();
    QScrollArea area;
    auto* content = new QWidget;
    content->setFixedSize(100, 1000);
    area.setWidget(content);
    area.resize(200, 200);
    area.show();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&area);
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(area.verticalScrollBar()->isVisible());
    ASSERT_EQ(face->childCount(), 2);
    EXPECT_EQ(face->child(1)->object(), area.verticalScrollBar()->parentWidget());

    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(face->childCount(), 1);
    EXPECT_EQ(face->child(1), nullptr);
    EXPECT_EQ(face->child(-1), nullptr);
    ASSERT_NE(face->child(0), nullptr);
    EXPECT_EQ(face->child(0)->object(), area.viewport());
    EXPECT_EQ(face->indexOfChild(face->child(0)), 0);
    EXPECT_EQ(face->role(), QAccessible::Client);
}

}  // namespace
}  // namespace varnoli
