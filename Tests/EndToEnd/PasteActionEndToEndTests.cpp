// The paste action on a real desktop: a private X server with a window manager, a GTK entry as the
// application in front, the real clipboard, the real frontmost service and XTEST keys.
#include "Platform/FrontmostApplication.h"
#include "Platform/KeyEvents.h"
#include "Platform/MainQueue.h"
#include "Platform/Pasteboard.h"
#include "Platform/QtTestSupport.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/Popup/PasteAction.h"

#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the requests other clients make for the selections this process owns.
class SelectionRequests final : public QAbstractNativeEventFilter {
public:
    // Runs up for the life of the fixture and is not reset between pastes, so a test notes the
    // value first and compares against that.
    int count = 0;
    // A sent request arrives with type byte 0x9e; masking with 0x7f leaves 0x1e, which is 30, so
    // it counts the same as one with the bit clear.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // An xcb event's first byte is its type with the "sent by a client" bit; 30 is SelectionRequest.
        if (type == "xcb_generic_event_t" && (*static_cast<const uint8_t*>(message) & 0x7f) == 30) ++count;
        // False leaves the event to Qt, which still has to answer the request; true would swallow
        // it and the asking program would get no text.
        return false;
    }
};

class PasteActionEndToEnd : public testing::Test {
protected:
    // A skip or a failed assertion here leaves the later members null, and TearDown still runs
    // after it, so whatever TearDown touches has to allow for that.
    void SetUp() override {
        for (const char* program : {"openbox", "zenity", "xclip", "xdotool"})
            if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        xvfb_ = std::make_unique<test::Xvfb>();
        ASSERT_TRUE(xvfb_->running()) << xvfb_->error();
        windowManager_ = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{*test::programPath("openbox")});
        ASSERT_TRUE(test::waitForWindowManager(xvfb_->display())) << "openbox does not manage the screen";
        app_ = test::makeGuiApplication("xcb");
        // Installed before anything is put on the clipboard, so no request for our selection goes
        // uncounted.
        app_->installNativeEventFilter(&requests_);
        pasteboard_ = makeSystemPasteboard();
        frontmost_ = makeSystemFrontmostApplication();
        keys_ = makeX11KeyEvents();
        main_ = makeQtMainQueue();
        ASSERT_TRUE(keys_->available());
    }
    // The future is still valid only when a test ended without submitTarget. Escape then closes
    // the entry; otherwise destroying the future, which comes from std::async, would block until
    // zenity exits.
    void TearDown() override {
        if (target_.valid()) {
            test::runProgram({*test::programPath("xdotool"), "key", "Escape"});
            test::processEventsUntil([&] { return target_.wait_for(0s) == std::future_status::ready; });
        }
        // Taken down in the reverse of SetUp's order: the services refer to the four objects after
        // them, those need the application, and the application needs the X server.
        services_.reset();
        main_.reset();
        keys_.reset();
        frontmost_.reset();
        pasteboard_.reset();
        if (app_) app_->removeNativeEventFilter(&requests_);
        app_.reset();
        windowManager_.reset();
        xvfb_.reset();
    }

    // A GTK entry in front, as the application the popup came from; its answer is what it holds
    // when Return is pressed.
    void openTarget() {
        // runProgram returns only once the entry is closed, so it waits on a thread of its own
        // while the test thread goes on handling X events.
        target_ = std::async(std::launch::async, [] {
            return test::runProgram({*test::programPath("zenity"), "--entry", "--title=Paste target", "--text=Paste here"});
        });
        // Keys go to whichever window is active, so the test may not go on before the entry is in
        // front.
        ASSERT_TRUE(test::processEventsUntil([&] {
            auto front = frontmost_->current();
            return front && front->windowClass && *front->windowClass == "Zenity";
        }, 60s)) << "the GTK window never became active";
    }
    // Taking the result with get() makes the future invalid, which tells TearDown that no entry is
    // left to close. Only the newline zenity prints after the answer is cut, so "abc\n" gives
    // "abc".
    std::string submitTarget() {
        EXPECT_EQ(test::runProgram({*test::programPath("xdotool"), "key", "Return"}).exitCode, 0);
        EXPECT_TRUE(test::processEventsUntil([&] { return target_.wait_for(0s) == std::future_status::ready; }, 60s));
        test::ProgramResult result = target_.get();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::string text = result.out;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // Each call replaces the previous services, so a reference from an earlier call dangles. The
    // strategies are captured by value and outlive the caller's map.
    PasteAction::Services& services(std::map<std::string, std::string> strategies = {}) {
        services_ = std::make_unique<PasteAction::Services>(PasteAction::Services{
            *pasteboard_, blobs_.path(), *frontmost_, *keys_, *main_, [] { return true; },
            [strategies] { return strategies; }, {}, [this](const std::string&, const std::string& message) {
                alerts_.push_back(message);
            },
            {}, {}});
        return *services_;
    }

    // What another program pastes; our loop keeps running meanwhile, since we answer it.
    test::ProgramResult readClipboard(const std::string& target) {
        // The timeout of 50 seconds is shorter than the 60 the loop waits, so a stuck xclip is
        // ended first and shows as a failed exit code, and get() does not hang.
        auto reading = std::async(std::launch::async, [target] {
            return test::runProgram({"/usr/bin/timeout", "50", "xclip", "-o", "-selection", "clipboard", "-t", target});
        });
        test::processEventsUntil([&] { return reading.wait_for(0s) == std::future_status::ready; }, 60s);
        return reading.get();
    }

    bool logged(const std::string& line) {
        return test::processEventsUntil([&] {
            // Flushed on every round, since a line still in the logger's buffer would not be found
            // in the file.
            appLog().flush();
            return test::readFile(logs_ / "Varnoli.log").find(line) != std::string::npos;
        });
    }

    // Declared before the environment override, whose initial value is this folder's path; members
    // are built in the order they are declared.
    test::TempDir logs_;
    test::ScopedEnv logDir_{"VARNOLI_LOG_DIR", logs_.path().string()};
    test::TempDir blobs_;
    std::unique_ptr<test::Xvfb> xvfb_;
    std::unique_ptr<test::BackgroundProgram> windowManager_;
    std::unique_ptr<QGuiApplication> app_;
    SelectionRequests requests_;
    std::unique_ptr<Pasteboard> pasteboard_;
    std::unique_ptr<FrontmostApplication> frontmost_;
    std::unique_ptr<KeyEvents> keys_;
    std::unique_ptr<MainQueue> main_;
    std::unique_ptr<PasteAction::Services> services_;
    std::future<test::ProgramResult> target_;
    std::vector<std::string> alerts_;
};

ClipEntry textRow(const std::string& text) {
    ClipEntry row;
    row.kind = "text";
    row.text = text;
    row.cid = ContentID::text(text);
    return row;
}

TEST_F(PasteActionEndToEnd, ATextRowIsOnTheClipboardAndTypedIntoTheApplicationInFront) {
    openTarget();
    const std::string text = "Grüße aus Varnoli – 貼り付け ✓";
    // Taken before the paste. From 0, xclip's one read brings the count to 1, so reaching 2 takes
    // a request from the entry as well.
    const int before = requests_.count;
    PasteAction::perform(textRow(text), services());

    auto read = readClipboard("UTF8_STRING");
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, text);
    ASSERT_TRUE(logged("paste: Ctrl+V → ")) << test::readFile(logs_ / "Varnoli.log");
    // The entry asks us for the text, before or after xclip's own ask; once we answered, Return
    // comes after the pasted text.
    ASSERT_TRUE(test::processEventsUntil([&] { return requests_.count >= before + 2; }))
        << "the keystroke never made the GTK entry ask for the clipboard";
    EXPECT_EQ(submitTarget(), text);
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(PasteActionEndToEnd, ACopyOnlyTargetGetsNoKeystrokeAndAnImageRowOffersItsPng) {
    openTarget();
    // Read while the entry is in front, so the strategy is filed under the very window the paste
    // will find.
    const std::string identifier = frontmost_->current()->identifier.value_or("");
    ASSERT_FALSE(identifier.empty());
    std::string key = identifier;  // the user's table is keyed by lower-cased identifiers
    // Through unsigned char because tolower is undefined for negative values, which plain char can
    // hold for bytes above 127.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto& copyOnly = services({{key, "copyOnly"}});

    PasteAction::perform(textRow("only on the clipboard"), copyOnly);
    EXPECT_EQ(readClipboard("UTF8_STRING").out, "only on the clipboard");
    // The log line carries the identifier as the frontmost service gave it, not the lower-cased
    // key.
    EXPECT_TRUE(logged("paste: copyOnly strategy for " + identifier + ", skipping Ctrl+V synthesis"));

    // An image row: its stored PNG, offered as image/png, comes back byte for byte.
    QImage picture(3, 2, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before encoding.
    picture.fill(QColor(200, 40, 90));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    const std::string png = encoded.toStdString();
    ClipEntry image;
    image.kind = "image";
    image.types = std::vector<std::string>{"public.png"};
    image.cid = ContentID::image({{"public.png", png}});
    // The stored bytes are found by content identifier and type: the folder is the short form of
    // the cid, the file is named after the type. Both must exist before the paste is performed.
    fs::create_directories(blobs_ / ContentID::shortId(image.cid));
    test::writeFile(blobs_ / ContentID::shortId(image.cid) / "public.png", png);
    PasteAction::perform(image, copyOnly);
    auto targets = readClipboard("TARGETS");
    EXPECT_NE(targets.out.find("image/png"), std::string::npos) << targets.out;
    auto read = readClipboard("image/png");
    EXPECT_EQ(read.exitCode, 0) << read.err;
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes instead of dumping
    // binary data.
    EXPECT_TRUE(read.out == png) << "read " << read.out.size() << " bytes of " << png.size();
    EXPECT_TRUE(alerts_.empty());

    // Nothing was typed into the entry.
    EXPECT_EQ(submitTarget(), "");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
