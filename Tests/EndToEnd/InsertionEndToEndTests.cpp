// Dictated text going into a real GTK entry behind openbox: typed through XTEST on borrowed
// keycodes, or pasted with the clipboard's earlier contents put back afterwards.
#include "Platform/CharacterKeys.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/KeyEvents.h"
#include "Platform/MainQueue.h"
#include "Platform/Pasteboard.h"
#include "Platform/QtTestSupport.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"
#include "tebrin/Dictation/Insertion/DictationInsertion.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

#include <future>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using namespace std::chrono_literals;

// Each test gets a screen of its own, with a window manager and the real X11 services on it. The
// test's thread runs the Qt event loop throughout; whatever blocks (the dialog, the insertion, a
// clipboard read) goes to a std::async thread and is polled through its future.
class InsertionEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"openbox", "zenity", "xclip", "xdotool"})
            if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        // The order matters: openbox and the Qt application are clients of the screen, so it must
        // be running before either starts.
        xvfb_ = std::make_unique<test::Xvfb>();
        ASSERT_TRUE(xvfb_->running()) << xvfb_->error();
        windowManager_ = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{*test::programPath("openbox")});
        ASSERT_TRUE(test::waitForWindowManager(xvfb_->display())) << "openbox does not manage the screen";
        app_ = test::makeGuiApplication("xcb");
        pasteboard_ = makeSystemPasteboard();
        frontmost_ = makeSystemFrontmostApplication();
        keys_ = makeX11KeyEvents();
        main_ = makeQtMainQueue();
        ASSERT_TRUE(keys_->available());
        // Built last, from objects the fixture owns. The character keys are passed as a function,
        // so they are made when it is called, not here.
        desktop_ = std::make_unique<TextInserter::Desktop>(
            TextInserter::Desktop{*pasteboard_, *frontmost_, *keys_, *main_, [] { return makeX11CharacterKeys(); }});
    }
    void TearDown() override {
        // The future is valid only while a dialog was opened and its result not yet taken, as
        // after a failed assertion. Escape closes that dialog; otherwise destroying the std::async
        // future would block until zenity ended.
        if (target_.valid()) {
            test::runProgram({*test::programPath("xdotool"), "key", "Escape"});
            test::processEventsUntil([&] { return target_.wait_for(0s) == std::future_status::ready; });
        }
        // The reverse of the order in SetUp, so that nothing outlives what it was built on. After
        // a skipped SetUp these pointers may be null, and reset() then does nothing.
        desktop_.reset();
        main_.reset();
        keys_.reset();
        frontmost_.reset();
        pasteboard_.reset();
        app_.reset();
        windowManager_.reset();
        xvfb_.reset();
    }

    void openTarget() {
        // zenity returns only when its dialog is closed, so it is waited for on another thread.
        target_ = std::async(std::launch::async, [] {
            return test::runProgram({*test::programPath("zenity"), "--entry", "--title=Dictation target", "--text=Dictate here"});
        });
        // Keys go to the active window, so no test may insert before the entry has become it.
        ASSERT_TRUE(test::processEventsUntil([&] {
            auto front = frontmost_->current();
            return front && front->windowClass && *front->windowClass == "Zenity";
        }, 60s)) << "the GTK window never became active";
    }
    // Inserts on a background thread, as the insertion queue does, while this thread runs the loop.
    DictationInsertion::Result insert(const std::string& text, const Config& config) {
        auto running = std::async(std::launch::async, [&] { return DictationInsertion::insert(text, config, *desktop_); });
        EXPECT_TRUE(test::processEventsUntil([&] { return running.wait_for(0s) == std::future_status::ready; }, 60s));
        return running.get();
    }
    // Return accepts the dialog, and zenity prints the entry's text and a newline, of which one is
    // removed: "abc\n" gives "abc". Taking the result empties target_, so this works once for each
    // openTarget().
    std::string submitTarget() {
        EXPECT_EQ(test::runProgram({*test::programPath("xdotool"), "key", "Return"}).exitCode, 0);
        EXPECT_TRUE(test::processEventsUntil([&] { return target_.wait_for(0s) == std::future_status::ready; }, 60s));
        test::ProgramResult result = target_.get();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::string text = result.out;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // The loop must run during the read, because this process may itself own the clipboard and
    // have to answer xclip. The limit of 50 seconds ends a stuck xclip before the 60 seconds of
    // the loop are over.
    test::ProgramResult readClipboard() {
        auto reading = std::async(std::launch::async, [] {
            return test::runProgram({"/usr/bin/timeout", "50", "xclip", "-o", "-selection", "clipboard"});
        });
        test::processEventsUntil([&] { return reading.wait_for(0s) == std::future_status::ready; }, 60s);
        return reading.get();
    }

    std::unique_ptr<test::Xvfb> xvfb_;
    std::unique_ptr<test::BackgroundProgram> windowManager_;
    std::unique_ptr<QGuiApplication> app_;
    std::unique_ptr<Pasteboard> pasteboard_;
    std::unique_ptr<FrontmostApplication> frontmost_;
    std::unique_ptr<KeyEvents> keys_;
    std::unique_ptr<MainQueue> main_;
    std::unique_ptr<TextInserter::Desktop> desktop_;
    std::future<test::ProgramResult> target_;
};

TEST_F(InsertionEndToEnd, TypedTextWithoutKeysOnTheKeyboardArrivesExactly) {
    openTarget();
    Config config;
    config.insertionMethod = "keystroke";
    // Mixes ASCII, accented letters, Japanese and an emoji above U+FFFF, which takes two UTF-16
    // units.
    const std::string text = "a 😀b ünï 日本語です";
    EXPECT_EQ(insert(text, config), (DictationInsertion::Result{DictationInsertion::Result::Kind::completed, {}}));
    EXPECT_EQ(submitTarget(), text);
}

TEST_F(InsertionEndToEnd, APasteArrivesAndTheEarlierClipboardComesBack) {
    // The clipboard's earlier owner is another program.
    test::BackgroundProgram owner({"/bin/sh", "-c", "printf 'earlier copy' | xclip -selection clipboard -loops 5 -quiet"});
    // xclip takes the clipboard some time after it starts; an insertion begun earlier would find
    // no earlier contents to put back.
    ASSERT_TRUE(test::processEventsUntil([&] { return readClipboard().out == "earlier copy"; }, 60s));
    openTarget();
    Config config;
    config.insertionMethod = "paste";
    config.separateDictationHistory = true;
    const std::string text = "pasted 日本語 ünï";
    EXPECT_EQ(insert(text, config), (DictationInsertion::Result{DictationInsertion::Result::Kind::completed, {}}));
    // Finding the pasted text here would mean that the earlier contents had not come back.
    EXPECT_EQ(readClipboard().out, "earlier copy");
    EXPECT_EQ(submitTarget(), text);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
