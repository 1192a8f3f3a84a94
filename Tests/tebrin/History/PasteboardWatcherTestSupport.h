#pragma once
// A pasteboard watcher on fakes: an in-memory pasteboard, the application in front set by the
// test, a main queue the test drives, a text recogniser with chosen answers, and a history store
// and settings domain in a private home.
#include "Platform/ImageCodec.h"
#include "Platform/fake/FakeClock.h"
#include "Platform/fake/FakeFrontmostApplication.h"
#include "Platform/fake/FakePasteboard.h"
#include "Platform/fake/FakeTextRecognizer.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/History/History.h"
#include "tebrin/History/PasteboardWatcher.h"
#include "tebrin/History/TextRecognition.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace varnoli::test {

class WatcherTest : public ::testing::Test {
public:
    SettingsTestDomain domain;  // first: the environment of everything below
    FakeClock clock;
    FakePasteboard pasteboard{"general"};
    FakeFrontmostApplication frontmost;
    ManualMainQueue mainQueue;
    FakeTextRecognizer recognizer;
    std::unique_ptr<History> history;
    std::unique_ptr<OCR> ocr;
    std::unique_ptr<PasteboardWatcher> watcher;

    std::filesystem::path dataFolder() const { return domain.dir() / "data"; }
    std::filesystem::path blobs() const { return dataFolder() / "blobs"; }

    void SetUp() override {
        frontmost.set(FrontApplication{"Editor", "org.example.Editor", 4242});
        History::Options options;
        options.dataFolder = dataFolder();
        options.scratchDir = domain.dir() / "scratch";
        options.owner = [] { return std::string("owner-1"); };
        options.clock = &clock;
        history = std::make_unique<History>(options);
        ocr = std::make_unique<OCR>(recognizer);
        watcher = std::make_unique<PasteboardWatcher>(
            *history, pasteboard, PasteboardWatcher::Services{frontmost, mainQueue, *ocr, &clock, blobs()});
    }
    void TearDown() override {
        PasteboardWatcher::setOnOwnWrite(nullptr);  // a test's listener goes with the test
        watcher.reset();
        ocr.reset();
        history.reset();
    }

    // Stores these settings and makes them the current ones.
    void settings(const nlohmann::json& values) {
        domain.store(values);
        Config::reload();
    }

    // Another application copies.
    void copy(const std::map<std::string, std::string>& dataByType) { pasteboard.write({PasteboardItem{dataByType}}); }
    void copyText(const std::string& text) { copy({{pasteboard_type::utf8PlainText, text}}); }

    // One poll, then everything it started.
    void pollAndSettle() {
        watcher->poll();
        watcher->waitForBackgroundWork();
        ocr->waitUntilIdle();
        history->waitForWrites();
    }

    std::vector<ClipEntry> rows() { return history->recent(); }
};

// A PNG of a width x height image in a few colours.
inline std::string pngImage(int width, int height, uint8_t seed = 0) {
    RgbaImage image{width, height, {}};
    image.pixels.reserve(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.insert(image.pixels.end(), {uint8_t(x + seed), uint8_t(y), uint8_t(200), uint8_t(255)});
    return *image_codec::encodePNG(image);
}

}  // namespace varnoli::test
