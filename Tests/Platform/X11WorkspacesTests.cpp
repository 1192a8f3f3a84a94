#include "Platform/Workspaces.h"
#include "Platform/QtTestSupport.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

std::string desktopProperty(WId window) {
    auto result = test::runProgram({"/usr/bin/xprop", "-id", std::to_string(window), "_NET_WM_DESKTOP"});
    return result.out;
}

TEST(X11Workspaces, AWindowAskedForEveryWorkspaceCarriesTheAllDesktopsValue) {
    if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::Xvfb xvfb;
    ASSERT_TRUE(xvfb.running()) << xvfb.error();
    auto app = test::makeGuiApplication("xcb");
    QWindow window;
    window.resize(100, 80);
    WId id = window.winId();
    EXPECT_EQ(desktopProperty(id).find("4294967295"), std::string::npos);

    Workspaces::showOnAll(id);
    EXPECT_EQ(desktopProperty(id), "_NET_WM_DESKTOP(CARDINAL) = 4294967295\n");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
