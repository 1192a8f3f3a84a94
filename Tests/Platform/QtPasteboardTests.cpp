// The clipboard backend against real X clients on a private X server.
#include "Platform/ImageCodec.h"
#include "Platform/Pasteboard.h"
#include "Platform/QtTestSupport.h"
#include "Support/LateClipboardReader.h"
#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <QClipboard>
#include <QMimeData>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace std::chrono_literals;

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Another program that owns the clipboard with several targets at once, as a password manager
// does: the test program itself, started in this role.
[[maybe_unused]] const bool ownerChild = test::registerChildRole("clipboard-owner", [] {
    // The owner of an X selection answers each paste itself, so this role needs its own
    // application object and a running event loop; once the process ends, its copy is gone.
    auto app = test::makeGuiApplication("xcb");
    // setMimeData takes ownership of this object, so nothing here deletes it.
    auto* content = new QMimeData;
    content->setData("text/plain;charset=utf-8", "hunter2");
    content->setData("text/plain", "hunter2");
    content->setData("x-kde-passwordManagerHint", "secret");
    QGuiApplication::clipboard()->setMimeData(content, QClipboard::Clipboard);
    return app->exec();  // until the test ends it
});

// Gives each test an X server, a GUI application and a pasteboard of its own, so change counts and
// clipboard contents never carry over from one test to the next.
class QtPasteboardTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed ASSERT here keeps the test body from running, but TearDown still
        // runs; it then resets pointers that may be null, which does nothing.
        if (!test::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        xvfb_ = std::make_unique<test::Xvfb>();
        ASSERT_TRUE(xvfb_->running()) << xvfb_->error();
        // The application connects to the display while it is constructed, so the server has to be
        // running by now, and the pasteboard in turn needs the application.
        app_ = test::makeGuiApplication("xcb");
        pasteboard_ = makeSystemPasteboard();
        ASSERT_NE(pasteboard_, nullptr);
    }
    // Undoes SetUp in reverse: the clients and the application are connected to the server, and
    // the pasteboard works through the application, so the server goes last.
    void TearDown() override {
        clients_.clear();
        pasteboard_.reset();
        app_.reset();
        xvfb_.reset();
    }

    // Another program copies: xclip owns the clipboard with one target until the test ends.
    void copyWithXclip(const std::string& target, const std::string& bytes) {
        // Taken before xclip starts, so that the wait below compares with the state before this
        // copy even when an earlier copy has already moved the count.
        int64_t before = pasteboard_->changeCount();
        // With -quiet xclip stays in the foreground, so the process held in clients_ is the
        // clipboard owner itself. Dropping it from the list would end the copy.
        clients_.push_back(std::make_unique<test::BackgroundProgram>(
            std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", target}, bytes));
        ASSERT_TRUE(clients_.back()->started());
        ASSERT_TRUE(test::processEventsUntil([&] { return pasteboard_->changeCount() > before; }))
            << "the copy was not noticed";
    }

    // What another program pastes; the event loop keeps running meanwhile, since we may be the
    // owner that has to answer.
    test::ProgramResult pasteWithXclip(const std::string& target) {
        // runProgram blocks until xclip exits. On the main thread it would stop the very loop that
        // has to serve the request when this process owns the clipboard, and the paste would run
        // into its timeout.
        auto reading = std::async(std::launch::async, [target] {
            return test::runProgram({"/usr/bin/timeout", "10", "xclip", "-o", "-selection", "clipboard", "-t", target});
        });
        // The 15 s bound lies above the 10 s after which timeout ends xclip, so an unanswered
        // paste normally comes back as a failed exit code rather than by this wait running out.
        test::processEventsUntil([&] { return reading.wait_for(0s) == std::future_status::ready; }, 15s);
        return reading.get();
    }

    // Declared in the order of creation; members are destroyed in reverse, which matches TearDown.
    std::unique_ptr<test::Xvfb> xvfb_;
    std::unique_ptr<QGuiApplication> app_;
    std::unique_ptr<Pasteboard> pasteboard_;
    std::vector<std::unique_ptr<test::BackgroundProgram>> clients_;
};

TEST_F(QtPasteboardTest, TextCopiedElsewhereIsPlainTextWithAMovedCount) {
    int64_t before = pasteboard_->changeCount();
    copyWithXclip("UTF8_STRING", "Grüße, 世界");
    EXPECT_GT(pasteboard_->changeCount(), before);
    // Compares the whole list: the one X target must show up as exactly one type, with no extra
    // entry for the native target name.
    EXPECT_EQ(pasteboard_->types(), std::vector<std::string>{pasteboard_type::utf8PlainText});
    EXPECT_EQ(pasteboard_->string(), "Grüße, 世界");
    ASSERT_EQ(pasteboard_->items().size(), 1u);
    EXPECT_EQ(pasteboard_->items()[0].dataByType,
              (std::map<std::string, std::string>{{pasteboard_type::utf8PlainText, "Grüße, 世界"}}));
    EXPECT_TRUE(pasteboard_->filePaths().empty());

    // Reading changes nothing; the next copy moves the count again.
    int64_t seen = pasteboard_->changeCount();
    EXPECT_EQ(pasteboard_->changeCount(), seen);
    copyWithXclip("UTF8_STRING", "second");
    EXPECT_GT(pasteboard_->changeCount(), seen);
    EXPECT_EQ(pasteboard_->string(), "second");
}

TEST_F(QtPasteboardTest, PNGCopiedElsewhereArrivesAsItsBytes) {
    RgbaImage image{3, 2, std::vector<uint8_t>(3 * 2 * 4, 0x80)};
    auto png = image_codec::encodePNG(image);
    // The encoder can fail, and png is dereferenced from here on.
    ASSERT_TRUE(png);
    copyWithXclip("image/png", *png);
    EXPECT_EQ(pasteboard_->types(), std::vector<std::string>{pasteboard_type::png});
    EXPECT_EQ(pasteboard_->data(pasteboard_type::png), *png);
    ASSERT_EQ(pasteboard_->items().size(), 1u);
    EXPECT_EQ(pasteboard_->items()[0].dataByType.at(pasteboard_type::png), *png);
    // An image offers no text, which reads as no value rather than as an empty string.
    EXPECT_EQ(pasteboard_->string(), std::nullopt);
}

TEST_F(QtPasteboardTest, URIListArrivesAsFileReferencesOneItemEach) {
    // Four CRLF-ended lines: a comment, two file URLs and a web link. The comment and the link are
    // dropped, which leaves two items in list order.
    copyWithXclip("text/uri-list", "# copied\r\nfile:///tmp/a%20b.txt\r\nhttps://example.com/x\r\nfile:///tmp/c\r\n");
    EXPECT_TRUE(contains(pasteboard_->types(), pasteboard_type::fileURL));
    // Paths are percent-decoded ("a%20b.txt" becomes "a b.txt"), while the items below keep the
    // URL as it was encoded.
    EXPECT_EQ(pasteboard_->filePaths(), (std::vector<std::string>{"/tmp/a b.txt", "/tmp/c"}));
    auto items = pasteboard_->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].dataByType.at(pasteboard_type::fileURL), "file:///tmp/a%20b.txt");
    EXPECT_EQ(items[1].dataByType.at(pasteboard_type::fileURL), "file:///tmp/c");
    // With several items, asking the pasteboard itself for a type gives the first item's value.
    EXPECT_EQ(pasteboard_->data(pasteboard_type::fileURL), "file:///tmp/a%20b.txt");
}

TEST_F(QtPasteboardTest, WebLinksAloneAreNoFileReference) {
    copyWithXclip("text/uri-list", "https://example.com/\r\n");
    EXPECT_FALSE(contains(pasteboard_->types(), pasteboard_type::fileURL));
    EXPECT_TRUE(pasteboard_->filePaths().empty());
    // A list without file URLs yields no item at all, not an item with empty data.
    EXPECT_TRUE(pasteboard_->items().empty());
}

TEST_F(QtPasteboardTest, OwnWriteMovesTheCountOnceAndOthersCanPasteIt) {
    int64_t before = pasteboard_->changeCount();
    PasteboardItem item{{{pasteboard_type::utf8PlainText, "from us ✓"}, {pasteboard_type::html, "<b>us</b>"}}};
    pasteboard_->write({item});
    // At once, so that a writer can note the count of its own write right after writing.
    EXPECT_EQ(pasteboard_->changeCount(), before + 1);
    EXPECT_EQ(pasteboard_->items(), std::vector<PasteboardItem>{item});

    // The single plain-text entry is offered under more than one target name, since programs
    // differ in which one they ask for.
    auto text = pasteWithXclip("UTF8_STRING");
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "from us ✓");
    EXPECT_EQ(pasteWithXclip("text/plain;charset=utf-8").out, "from us ✓");
    EXPECT_EQ(pasteWithXclip("text/html").out, "<b>us</b>");
    // The pastes above ran the event loop, so any clipboard notification caused by our own write
    // has had its chance to arrive; it must not count as a second change.
    EXPECT_EQ(pasteboard_->changeCount(), before + 1);
}

TEST_F(QtPasteboardTest, OwnFileReferencesGoOutAsOneURIList) {
    // Two items with one file each become one list: a line per file in item order, each ended by
    // CRLF, with the space in the path encoded as %20.
    pasteboard_->write({{{{pasteboard_type::fileURL, fileURLOfPath("/tmp/one file")}}},
                        {{{pasteboard_type::fileURL, fileURLOfPath("/tmp/two")}}}});
    EXPECT_EQ(pasteWithXclip("text/uri-list").out, "file:///tmp/one%20file\r\nfile:///tmp/two\r\n");
    EXPECT_EQ(pasteboard_->filePaths(), (std::vector<std::string>{"/tmp/one file", "/tmp/two"}));
}

TEST_F(QtPasteboardTest, ClearingEmptiesTheClipboardAndMovesTheCount) {
    pasteboard_->write({{{{pasteboard_type::utf8PlainText, "gone soon"}}}});
    int64_t written = pasteboard_->changeCount();
    pasteboard_->clear();
    EXPECT_EQ(pasteboard_->changeCount(), written + 1);
    EXPECT_TRUE(pasteboard_->types().empty());
    EXPECT_TRUE(pasteboard_->items().empty());
    // xclip exits with an error when nothing offers the target, so the clipboard is empty for
    // other programs too and not just in our own view.
    EXPECT_NE(pasteWithXclip("UTF8_STRING").exitCode, 0);
}

TEST_F(QtPasteboardTest, PasswordManagerHintIsTheConcealedMarker) {
    // Read from another program that marks its copy...
    int64_t before = pasteboard_->changeCount();
    {
        // Set for this block only, so that the xclip runs further down do not inherit the role.
        test::ScopedEnv role("VARNOLI_TEST_CHILD", "clipboard-owner");
        // The link resolves to this test binary, which registers the clipboard-owner role above.
        clients_.push_back(std::make_unique<test::BackgroundProgram>(
            std::vector<std::string>{std::filesystem::read_symlink("/proc/self/exe").string()}));
    }
    ASSERT_TRUE(test::processEventsUntil([&] { return pasteboard_->changeCount() > before; }));
    auto types = pasteboard_->types();
    EXPECT_TRUE(contains(types, pasteboard_type::concealed));
    EXPECT_TRUE(contains(types, pasteboard_type::utf8PlainText));
    // The native hint is translated into the concealed marker and is not listed a second time
    // under its own name.
    EXPECT_FALSE(contains(types, "x-kde-passwordManagerHint"));
    EXPECT_EQ(pasteboard_->string(), "hunter2");

    // ...and written by us, for the password-manager-aware programs and for those that know the
    // marker types.
    pasteboard_->write({{{{pasteboard_type::utf8PlainText, "s3cret"}, {pasteboard_type::concealed, ""},
                          {pasteboard_type::transient, ""}}}});
    EXPECT_EQ(pasteWithXclip("x-kde-passwordManagerHint").out, "secret");
    // TARGETS is the standard request for the list of formats an owner offers.
    auto targets = pasteWithXclip("TARGETS").out;
    EXPECT_NE(targets.find("org.nspasteboard.ConcealedType"), std::string::npos) << targets;
    EXPECT_NE(targets.find("org.nspasteboard.TransientType"), std::string::npos) << targets;
}

// A paste's target is known by its window: only the requests of the client that made it, or of a
// client of the same program (this process over a second connection, another process of its
// program file), count as its reads. Another program reading (a clipboard manager, a poller) and a
// request for the list of types do not.
TEST_F(QtPasteboardTest, ReadsCountForTheProgramThatMakesThem) {
    if (!test::programInstalled("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    pasteboard_->write({{{{pasteboard_type::utf8PlainText, "dictated"}}}});
    using test::AskedBy;
    test::LateClipboardReader reader(xvfb_->display(), "Reader",
                                     {{0ms, "TARGETS"}, {0ms}, {100ms, "text/plain"},
                                      {150ms, "UTF8_STRING", AskedBy::secondConnection},
                                      {200ms, "UTF8_STRING", AskedBy::anotherProcess}});
    ASSERT_TRUE(reader.running());
    // The watches start before the xclip pastes below, so a read wrongly credited to one of them
    // would show in its count.
    auto byWindow = pasteboard_->watchReads({uint64_t(reader.window()), std::nullopt});
    auto byProgram = pasteboard_->watchReads({uint64_t(reader.window()), int(::getpid())});
    auto byProcess = pasteboard_->watchReads({std::nullopt, int(::getpid())});
    auto byAnotherProgram = pasteboard_->watchReads({std::nullopt, int(::getppid())});
    ASSERT_TRUE(byWindow && byProgram && byProcess && byAnotherProgram);
    EXPECT_EQ(pasteWithXclip("UTF8_STRING").out, "dictated");
    EXPECT_EQ(pasteWithXclip("text/plain").out, "dictated");
    const std::string window = std::to_string(reader.window());
    // Can run on the main thread, unlike a paste: sending a key needs no answer from the clipboard
    // owner.
    ASSERT_EQ(test::runProgram({*test::programPath("xdotool"), "key", "--window", window, "ctrl+v"}).exitCode, 0);
    ASSERT_TRUE(test::processEventsUntil([&] { return reader.answers().size() >= 5; }));
    EXPECT_EQ(reader.answers(), (std::vector<std::string>{"(types)", "dictated", "dictated", "dictated", "dictated"}));
    // Of the five requests, the type list never counts. The window alone matches the two reads
    // made by its own client; with the process given, the second connection and the other process
    // of the same program file count too, which makes four. The two xclip pastes appear in no
    // count.
    EXPECT_EQ(byWindow->count(), 2);
    EXPECT_EQ(byProgram->count(), 4);
    EXPECT_EQ(byProcess->count(), 4);
    EXPECT_EQ(byAnotherProgram->count(), 0);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
