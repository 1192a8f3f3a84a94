/*
 * Draws lines of text with Qt and checks the status, text and error the system text recognizer
 * gives for them. Each test gets an offscreen Qt application, which QPainter needs for fonts, and
 * a recognizer of its own; renderedLines turns strings into the RgbaImage that the recognizer
 * takes. The tests rely on Tesseract's eng and jpn data being installed on the machine.
 */
#include "Platform/ImageCodec.h"
#include "Platform/QtTestSupport.h"
#include "Platform/TextRecognizer.h"
#include "Support/TestSupport.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Words drawn the way a screenshot shows them: black text, one line per entry.
RgbaImage renderedLines(const std::vector<QString>& lines, QColor background) {
    // Three lines give 90 * 3 + 40 = 310 rows: the last baseline is at 80 + 90 * 2 = 260, which
    // leaves 50 rows for descenders. An empty list still gives a blank 900 x 40 image, not a null
    // one.
    QImage canvas(900, 90 * int(lines.size()) + 40, QImage::Format_RGBA8888);
    canvas.fill(background);
    {
        // The block ends the painter before the canvas is read below.
        QPainter painter(&canvas);
        QFont font("DejaVu Sans");
        font.setPixelSize(44);
        painter.setFont(font);
        painter.setPen(Qt::black);  // on a transparent background: the very colour of its pixels
        for (size_t i = 0; i < lines.size(); ++i) painter.drawText(30, 80 + 90 * int(i), lines[i]);
    }
    RgbaImage image{canvas.width(), canvas.height(), {}};
    image.pixels.resize(size_t(canvas.width()) * size_t(canvas.height()) * 4);
    // Copying row by row packs the pixels tightly whatever stride QImage uses: row 2 starts at
    // byte 2 * 900 * 4 = 7200.
    for (int y = 0; y < canvas.height(); ++y)
        std::memcpy(image.pixels.data() + size_t(y) * size_t(canvas.width()) * 4, canvas.constScanLine(y),
                    size_t(canvas.width()) * 4);
    return image;
}

class TesseractTest : public testing::Test {
protected:
    void SetUp() override { app_ = test::makeGuiApplication("offscreen"); }
    std::unique_ptr<QGuiApplication> app_;
    // Made with the fixture, so before SetUp makes the application, and destroyed before app_,
    // which is declared above it.
    std::unique_ptr<TextRecognizer> recognizer_ = makeSystemTextRecognizer();
};

TEST_F(TesseractTest, RecognisesRenderedLinesInReadingOrder) {
    auto result = recognizer_->recognize(renderedLines({"Clipboard history", "Search every word", "Copied 2026"}, Qt::white),
                                         {"eng"});
    ASSERT_EQ(result.status, RecognitionStatus::recognized) << result.error;
    EXPECT_EQ(result.text, "Clipboard history\nSearch every word\nCopied 2026");
}

TEST_F(TesseractTest, TextOnATransparentBackgroundIsReadAsOnWhite) {
    auto result = recognizer_->recognize(renderedLines({"Transparent screenshot"}, Qt::transparent), {"eng", "jpn"});
    ASSERT_EQ(result.status, RecognitionStatus::recognized) << result.error;
    EXPECT_EQ(result.text, "Transparent screenshot");
}

// Recognition runs on the caller's thread alone: the engine's thread teams spin against everything
// else on a busy machine (on four loaded cores a copied image took a hundred seconds, not eight),
// and they stay once made, so a team shows as threads the process has after the call.
TEST_F(TesseractTest, RecognisesOnTheCallersThreadAlone) {
    auto threads = [] {
        // Linux lists one entry per thread of the process here; a default-made iterator is the
        // end.
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
    };
    const RgbaImage image = renderedLines({"Recognised on one thread"}, Qt::white);
    // Counted after the drawing, so that a thread Qt may start for it is not laid to the
    // recognizer.
    const auto before = threads();
    auto result = recognizer_->recognize(image, {"eng"});
    ASSERT_EQ(result.status, RecognitionStatus::recognized) << result.error;
    EXPECT_EQ(result.text, "Recognised on one thread");
    EXPECT_EQ(threads(), before);
}

TEST_F(TesseractTest, AnImageWithoutTextGivesTheEmptyText) {
    // Finding nothing is a success with empty text, and an empty language list is accepted.
    auto result = recognizer_->recognize(renderedLines({}, Qt::white), {});
    EXPECT_EQ(result.status, RecognitionStatus::recognized) << result.error;
    EXPECT_EQ(result.text, "");
}

TEST_F(TesseractTest, LanguagesAndTheirAbsence) {
    auto installed = recognizer_->installedLanguages();
    EXPECT_TRUE(std::is_sorted(installed.begin(), installed.end()));
    for (const char* language : {"eng", "jpn"})
        EXPECT_NE(std::find(installed.begin(), installed.end(), language), installed.end()) << language;
    // Tesseract's osd data detects orientation and script; it is no language to offer.
    EXPECT_EQ(std::find(installed.begin(), installed.end(), "osd"), installed.end());

    RgbaImage image = renderedLines({"x"}, Qt::white);
    // One missing language fails the whole call although eng is there, and the error names it.
    auto missing = recognizer_->recognize(image, {"eng", "xxx"});
    EXPECT_EQ(missing.status, RecognitionStatus::failed);
    EXPECT_NE(missing.error.find("xxx"), std::string::npos);
    EXPECT_EQ(recognizer_->recognize(RgbaImage{}, {"eng"}).status, RecognitionStatus::failed);

    test::TempDir empty;
    // The same recognizer has already listed languages above, so this also shows that the list is
    // not kept from an earlier call. Without any data the status is unavailable, not failed.
    test::ScopedEnv prefix("TESSDATA_PREFIX", empty.path().string());
    EXPECT_TRUE(recognizer_->installedLanguages().empty());
    EXPECT_EQ(recognizer_->recognize(image, {"eng"}).status, RecognitionStatus::unavailable);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
