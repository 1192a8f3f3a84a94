#pragma once
// A private X server with openbox, on which a test opens one GTK window (zenity) and reads it over
// the accessibility bus of the dbus-run-session the test program runs in.
#include "EndToEnd/VarnoliProcess.h"
#include "Platform/Accessibility.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace varnoli::test {

// Drives the running program's settings window over the accessibility bus through the fixture's
// steps ("select:<pane>", "press:<title>", "wait-label:<text>", ...).
inline ProgramResult driveSettingsWindow(const std::vector<std::string>& steps) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(VARNOLI_ENDTOEND_FIXTURES) + "/settings-by-accessibility.py"};
    argv.insert(argv.end(), steps.begin(), steps.end());
    return runProgram(argv);
}

class AccessibilityBusDesktop : public testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"openbox", "zenity", "xdotool"})
            if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        xvfb_ = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb_->running()) << xvfb_->error();
        windowManager_ = std::make_unique<BackgroundProgram>(std::vector<std::string>{*programPath("openbox")});
        // Every window of the test is placed and focused by openbox: it manages the screen before
        // any of them maps.
        ASSERT_TRUE(waitForWindowManager(xvfb_->display())) << "openbox does not manage the screen";
        accessibility_ = makeAtspiAccessibility();
        ASSERT_TRUE(accessibility_->available()) << "the accessibility bus does not answer";
    }
    void TearDown() override {
        target_.reset();
        windowManager_.reset();
        xvfb_.reset();
    }
    // zenity with these arguments, in front.
    void startZenity(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), *programPath("zenity"));
        target_ = std::make_unique<BackgroundProgram>(arguments);
    }

    std::unique_ptr<Xvfb> xvfb_;
    std::unique_ptr<BackgroundProgram> windowManager_;
    std::unique_ptr<BackgroundProgram> target_;
    std::unique_ptr<Accessibility> accessibility_;
};

}  // namespace varnoli::test
