// A settings window's pop-ups, spin boxes and sliders turn by the wheel only with the keyboard
// focus: the wheel over one that lacks it leaves its value (the end-to-end test sees the pane scroll
// instead), the wheel never gives it the focus, and clicked into, it turns.
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/Settings/ui/SettingsUI.h"

#include <QComboBox>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

int valueOf(QWidget& control) {
    if (auto* combo = qobject_cast<QComboBox*>(&control)) return combo->currentIndex();
    if (auto* spin = qobject_cast<QSpinBox*>(&control)) return spin->value();
    return static_cast<QSlider&>(control).value();
}

TEST(WheelGuard, AnUnfocusedControlKeepsItsValueAndAFocusedOneTurns) {
    auto app = test::makeOffscreenApplication();
    SettingsPanel window;
    auto* scroll = new QScrollArea(&window);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* combo = new QComboBox;
    combo->addItems({"Shift + Return", "Line break character", "Custom"});
    auto* spin = new QSpinBox;
    spin->setRange(0, 100);
    spin->setValue(50);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(50);
    for (QWidget* control : {static_cast<QWidget*>(combo), static_cast<QWidget*>(spin), static_cast<QWidget*>(slider)}) {
        layout->addWidget(control);
        layout->addSpacing(400);  // a tall pane: the window shows a part of it
    }
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setGeometry(0, 0, 300, 300);
    window.resize(300, 300);
    window.show();
    ASSERT_TRUE(test::processEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                                         std::chrono::seconds(10)));

    auto wheelOver = [&](QWidget& control) {
        const QPointF local = control.rect().center();
        QWheelEvent wheel(local, control.mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&control, &wheel);
    };
    for (QWidget* control : {static_cast<QWidget*>(combo), static_cast<QWidget*>(spin), static_cast<QWidget*>(slider)}) {
        SCOPED_TRACE(control->metaObject()->className());
        scroll->ensureWidgetVisible(control);
        QCoreApplication::processEvents();
        window.setFocus();
        const int before = valueOf(*control);
        EXPECT_NE(control->focusPolicy(), Qt::WheelFocus) << "the wheel would give it the focus";
        wheelOver(*control);
        EXPECT_EQ(valueOf(*control), before) << "the wheel turned a control without the focus";

        scroll->ensureWidgetVisible(control);
        QCoreApplication::processEvents();
        control->setFocus(Qt::MouseFocusReason);  // clicked into
        wheelOver(*control);
        EXPECT_NE(valueOf(*control), before) << "a focused control does not turn";
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
