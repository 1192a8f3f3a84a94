/*
 * Runs the text recognition queue on a fake engine and checks what reaches the completion. A
 * request names an identifier, a function that makes the image and a completion; the queue makes
 * the image, shrinks it if large, asks the engine and passes on the text or logs a failure.
 * Results are written on the queue, so the tests wait for idle before reading them.
 */
#include "tebrin/History/TextRecognition.h"

#include "Platform/fake/FakeTextRecognizer.h"
#include "Support/TestSupport.h"
#include "tebrin/Foundations/Logger.h"

#include <gtest/gtest.h>

#include <future>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

RgbaImage blank(int width, int height) {
    // Four bytes per pixel, all 255: opaque white.
    return RgbaImage{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4, 255)};
}

class OCRTest : public ::testing::Test {
public:
    test::TempDir logs;
    test::ScopedEnv logDir{"VARNOLI_LOG_DIR", logs.path().string()};
    FakeTextRecognizer recognizer;
    OCR ocr{recognizer};
    std::vector<std::pair<std::string, std::string>> results;  // (identifier, text), on the queue
    int produced = 0;

    void recognize(const std::string& id, std::optional<RgbaImage> image = blank(10, 10)) {
        ocr.recognize(
            id, [this, image] { ++produced; return image; },
            [this, id](const std::string& text) { results.emplace_back(id, text); });
    }
    std::string log() const {
        appLog().flush();
        return test::readFile(logs / "Varnoli.log");
    }
};

TEST_F(OCRTest, RecognisedTextReachesTheCompletion) {
    recognizer.setResult({RecognitionStatus::recognized, "one\ntwo\nthree", ""});
    recognize("a");
    ocr.waitUntilIdle();
    recognizer.setResult({RecognitionStatus::recognized, "", ""});
    recognize("b");  // no text at all is a result as well
    ocr.waitUntilIdle();
    EXPECT_EQ(results, (std::vector<std::pair<std::string, std::string>>{{"a", "one\ntwo\nthree"}, {"b", ""}}));
}

TEST_F(OCRTest, AnIdentifierIsQueuedOnceAtATime) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Keeps the queue busy so that the requests below are still waiting when the second "a"
    // arrives. It yields no image and so adds no result.
    ocr.recognize("blocker", [released] { released.wait(); return std::optional<RgbaImage>(); }, [](const std::string&) {});
    recognize("a");
    recognize("a");
    recognize("b");
    release.set_value();
    ocr.waitUntilIdle();
    // One image each for "a" and "b"; the repeated "a" was dropped, and the blocker does not
    // count.
    EXPECT_EQ(produced, 2);
    EXPECT_EQ(results.size(), 2u);
    recognize("a");  // done with: may come again
    ocr.waitUntilIdle();
    EXPECT_EQ(results.size(), 3u);
}

TEST_F(OCRTest, AFailureIsLoggedAndNotTriedAgain) {
    recognizer.setResult({RecognitionStatus::failed, "", "the engine gave up"});
    recognize("a");
    ocr.waitUntilIdle();
    EXPECT_NE(log().find("[ERROR] OCR failed: the engine gave up"), std::string::npos);
    recognizer.setResult({RecognitionStatus::recognized, "fine now", ""});
    recognize("a");
    ocr.waitUntilIdle();
    // The second request did not even make its image: a failed identifier is remembered, although
    // the engine would now succeed.
    EXPECT_EQ(produced, 1);
    EXPECT_TRUE(results.empty());

    // No language data at all: the same.
    recognizer.setInstalled({});
    recognize("b");
    ocr.waitUntilIdle();
    EXPECT_TRUE(results.empty());
    EXPECT_NE(log().find("[ERROR] OCR failed: no language data installed"), std::string::npos);

    // An image that cannot be made: no message, and it may be tried again.
    recognizer.setInstalled({"eng"});
    recognize("c", std::nullopt);
    ocr.waitUntilIdle();
    recognize("c");
    ocr.waitUntilIdle();
    EXPECT_EQ(results, (std::vector<std::pair<std::string, std::string>>{{"c", "fine now"}}));

    // An empty bitmap is a failure of its own.
    recognize("d", RgbaImage{});
    ocr.waitUntilIdle();
    recognize("d");
    ocr.waitUntilIdle();
    // Still just the result of "c": the empty bitmap gave none either time, although the engine is
    // set to succeed.
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(OCRTest, LargeImagesAreRecognisedAtTwoThousandPixels) {
    recognize("wide", blank(4000, 1000));
    recognize("square", blank(2000, 2000));
    recognize("tall", blank(3, 6000));
    ocr.waitUntilIdle();
    auto requests = recognizer.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The longer side is brought down to 2000 and the other follows: 4000x1000 is halved to
    // 2000x500, 2000x2000 is left as it is, and 3x6000 is divided by three to 1x2000.
    EXPECT_EQ(requests[0].size, (PixelSize{2000, 500}));
    EXPECT_EQ(requests[1].size, (PixelSize{2000, 2000}));
    EXPECT_EQ(requests[2].size, (PixelSize{1, 2000}));
}

TEST(OCRLanguages, JapaneseThenEnglishAsFarAsInstalled) {
    using L = std::vector<std::string>;
    // The order is fixed and does not follow the installed list; other languages are left out,
    // even if that leaves none.
    EXPECT_EQ(OCR::recognitionLanguages({"eng", "jpn", "deu"}), (L{"jpn", "eng"}));
    EXPECT_EQ(OCR::recognitionLanguages({"eng"}), (L{"eng"}));
    EXPECT_EQ(OCR::recognitionLanguages({"deu"}), L{});
    EXPECT_EQ(OCR::recognitionLanguages({}), L{});
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
