// The pasteboard watcher on the real desktop services: a private X server, Qt's clipboard, the
// window in front as the window manager names it, Tesseract, and copies made by real X clients.
#include "EndToEnd/RenderedWords.h"
#include "Platform/FrontmostApplication.h"
#include "Platform/MainQueue.h"
#include "Platform/Pasteboard.h"
#include "Platform/QtTestSupport.h"
#include "Platform/TextRecognizer.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/History.h"
#include "tebrin/History/PasteboardWatcher.h"
#include "tebrin/History/TextRecognition.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A password manager's copy: the text with the hint that it is secret, several targets at once as
// xclip cannot offer them. The test program itself, started in this role.
[[maybe_unused]] const bool secretOwner = test::registerChildRole("watcher-secret-owner", [] {
    auto app = test::makeGuiApplication("xcb");
    auto* content = new QMimeData;
    content->setData("text/plain;charset=utf-8", "correct horse battery staple");
    content->setData("x-kde-passwordManagerHint", "secret");
    QGuiApplication::clipboard()->setMimeData(content, QClipboard::Clipboard);
    return app->exec();  // until the test ends it
});

class WatcherEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"xclip", "xmessage", "xdotool", "xprop", "sha256sum"})
            if (!test::programInstalled(program)) GTEST_SKIP() << program << " is not installed";
        if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        xvfb_ = std::make_unique<test::Xvfb>();
        ASSERT_TRUE(xvfb_->running()) << xvfb_->error();
        app_ = test::makeGuiApplication("xcb");
        pasteboard_ = makeSystemPasteboard();
        mainQueue_ = makeQtMainQueue();
        ASSERT_TRUE(pasteboard_ && mainQueue_);
        frontmost_ = makeSystemFrontmostApplication();
        recognizer_ = makeSystemTextRecognizer();
        ocr_ = std::make_unique<OCR>(*recognizer_);
        history_ = std::make_unique<History>();  // the application's store in the private home
        watcher_ = std::make_unique<PasteboardWatcher>(*history_, *pasteboard_,
                                                       PasteboardWatcher::Services{*frontmost_, *mainQueue_, *ocr_, nullptr, {}});
        watcher_->start();
        activateWindow();
    }
    void TearDown() override {
        watcher_.reset();
        ocr_.reset();
        history_.reset();
        clients_.clear();
        mainQueue_.reset();
        pasteboard_.reset();
        app_.reset();
        xvfb_.reset();
    }

    // Another program's window in front, as a window manager would say.
    void activateWindow() {
        clients_.push_back(std::make_unique<test::BackgroundProgram>(std::vector<std::string>{"xmessage", "-name", "varnolisource", "hi"}));
        auto found = test::runProgram({"/usr/bin/timeout", "10", "xdotool", "search", "--sync", "--classname", "varnolisource"});
        ASSERT_EQ(found.exitCode, 0) << found.err;
        std::string window = found.out.substr(0, found.out.find('\n'));
        auto set = test::runProgram({"/usr/bin/xprop", "-root", "-f", "_NET_ACTIVE_WINDOW", "32x", "-set", "_NET_ACTIVE_WINDOW", window});
        ASSERT_EQ(set.exitCode, 0) << set.err;
    }

    // xclip owns the clipboard with this one target until another copy or the test's end.
    void copyWithXclip(const std::string& target, const std::string& bytes) {
        int64_t before = pasteboard_->changeCount();
        clients_.push_back(std::make_unique<test::BackgroundProgram>(
            std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", target}, bytes));
        ASSERT_TRUE(clients_.back()->started());
        ASSERT_TRUE(test::processEventsUntil([&] { return pasteboard_->changeCount() > before; })) << "copy not noticed";
    }

    // Runs the event loop, and with it the watcher's timer, until a row satisfies `match`.
    std::optional<ClipEntry> waitForRow(const std::function<bool(const ClipEntry&)>& match,
                                        std::chrono::milliseconds timeout = 60s) {
        std::optional<ClipEntry> found;
        test::processEventsUntil(
            [&] {
                for (const ClipEntry& row : history_->recent())
                    if (match(row)) found = row;
                return found.has_value();
            },
            timeout);
        return found;
    }
    std::optional<ClipEntry> waitForText(const std::string& text) {
        return waitForRow([&](const ClipEntry& row) { return row.text == text; });
    }

    test::SettingsTestDomain domain_;  // first: the private home of everything below
    test::TempDir desktop_;
    test::ScopedEnv dataDirs_{"XDG_DATA_DIRS", desktop_.path().string()};
    std::unique_ptr<test::Xvfb> xvfb_;
    std::unique_ptr<QGuiApplication> app_;
    std::unique_ptr<Pasteboard> pasteboard_;
    std::unique_ptr<MainQueue> mainQueue_;
    std::unique_ptr<FrontmostApplication> frontmost_;
    std::unique_ptr<TextRecognizer> recognizer_;
    std::unique_ptr<OCR> ocr_;
    std::unique_ptr<History> history_;
    std::unique_ptr<PasteboardWatcher> watcher_;
    std::vector<std::unique_ptr<test::BackgroundProgram>> clients_;
};

TEST_F(WatcherEndToEnd, TextCopiedElsewhereBecomesARowOfItsApplication) {
    copyWithXclip("UTF8_STRING", "copied in another program");
    auto row = waitForText("copied in another program");
    ASSERT_TRUE(row) << "no row within the time of many polls";
    EXPECT_EQ(row->kind, "text");
    EXPECT_EQ(row->cid, ContentID::text("copied in another program"));
    EXPECT_EQ(row->bundleId, "Xmessage");
    EXPECT_EQ(row->app, "Xmessage");

    copyWithXclip("UTF8_STRING", "copied in another program");
    auto merged = waitForRow([&](const ClipEntry& r) { return r.uid == row->uid && r.copyCount == 2; });
    ASSERT_TRUE(merged);
    EXPECT_EQ(history_->recent().size(), 1u);
}

// Qt's clipboard signal, fed by the X server's selection notices, brings the copy in: the
// watcher's timer would first poll in an hour.
TEST_F(WatcherEndToEnd, TheSelectionNoticeRecordsACopyWithoutTheTimer) {
    watcher_ = std::make_unique<PasteboardWatcher>(
        *history_, *pasteboard_,
        PasteboardWatcher::Services{*frontmost_, *mainQueue_, *ocr_, nullptr, {}, std::chrono::hours(1)});
    watcher_->start();
    for (const std::string text : {"first copy by notice", "second copy by notice"}) {
        clients_.push_back(std::make_unique<test::BackgroundProgram>(
            std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING"}, text));
        ASSERT_TRUE(waitForText(text)) << "not recorded on the change notice: " << text;
    }
    EXPECT_EQ(history_->recent().size(), 2u);
}

TEST_F(WatcherEndToEnd, ACopiedImageGetsItsBlobsThumbnailAndRecognisedText) {
    const std::string png = test::renderedWordsPNG("Quarterly revenue report");
    copyWithXclip("image/png", png);
    // Text recognition takes its time, more of it on a busy machine.
    auto row = waitForRow([](const ClipEntry& r) { return r.kind == "image" && r.ocrText.has_value(); }, 3min);
    ASSERT_TRUE(row) << "no recognised image row";
    EXPECT_EQ(row->types, std::vector<std::string>{"public.png"});
    EXPECT_EQ(row->width, 900);
    EXPECT_EQ(row->height, 140);
    EXPECT_EQ(row->ocrText, "Quarterly revenue report");

    const fs::path folder = Paths::blobsDir() / ContentID::shortId(row->cid);
    EXPECT_EQ(test::readFile(folder / "public.png"), png);
    QImage thumbnail(QString::fromStdString((folder / "thumb.png").string()));
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(thumbnail.width(), 340);  // 900 x 140 into 340 x 80
    EXPECT_EQ(thumbnail.height(), 52);
    EXPECT_TRUE(thumbnail.hasAlphaChannel());
    EXPECT_EQ(test::readFile(folder / "thumb.png")[25], 6);  // stored as red, green, blue and alpha
}

TEST_F(WatcherEndToEnd, ACopiedFileIsAFileRowWithItsDigest) {
    test::TempDir files;
    const fs::path file = files / "quarterly report.txt";
    test::writeFile(file, "the report's bytes\n");
    copyWithXclip("text/uri-list", fileURLOfPath(file.string()) + "\r\n");
    auto row = waitForRow([](const ClipEntry& r) { return r.kind == "file"; });
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->files);
    ASSERT_EQ(row->files->size(), 1u);
    auto sum = test::runProgram({"/usr/bin/sha256sum", file.string()});
    ASSERT_EQ(sum.exitCode, 0);
    EXPECT_EQ(row->files->at(0).sha256, sum.out.substr(0, 64));
    EXPECT_EQ(row->files->at(0).path, file.string());
    EXPECT_EQ(row->files->at(0).name, "quarterly report.txt");
    EXPECT_EQ(row->bundleId, "Xmessage");
}

// The copy is polled at once, so it is known to have been seen, not merely passed over between
// two polls; a later copy shows the watcher still records.
TEST_F(WatcherEndToEnd, SecretCopiesAndCopiesWhilePausedAreNotRecorded) {
    int64_t before = pasteboard_->changeCount();
    {
        test::ScopedEnv role("VARNOLI_TEST_CHILD", "watcher-secret-owner");
        clients_.push_back(std::make_unique<test::BackgroundProgram>(
            std::vector<std::string>{fs::read_symlink("/proc/self/exe").string()}));
    }
    ASSERT_TRUE(test::processEventsUntil([&] { return pasteboard_->changeCount() > before; }));
    ASSERT_EQ(pasteboard_->string(), "correct horse battery staple");
    watcher_->poll();

    domain_.store({{"historyPaused", true}});
    Config::reload();
    copyWithXclip("UTF8_STRING", "copied while paused");
    watcher_->poll();

    domain_.store(nlohmann::json::object());
    Config::reload();
    copyWithXclip("UTF8_STRING", "copied after the pause");
    ASSERT_TRUE(waitForText("copied after the pause"));
    std::vector<std::string> texts;
    for (const ClipEntry& row : history_->recent()) texts.push_back(row.text.value_or(""));
    EXPECT_EQ(texts, std::vector<std::string>{"copied after the pause"});
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
