// Read-back heard for real: espeak-ng through a private sound server, recorded from the null
// sink's monitor with parec.
#include "EndToEnd/PrivateSoundServer.h"
#include "EndToEnd/VarnoliProcess.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/Xvfb.h"
#include "tebrin/Dictation/Readback/ReadbackController.h"
#include "tebrin/Dictation/Readback/ReadbackVoices.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/DictationTestHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace std::chrono_literals;
using test::PrivateSoundServer;
using test::VarnoliHome;

constexpr int rate = 22050;

std::vector<int16_t> samplesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The RMS of each tenth of a second.
std::vector<double> loudness(const std::vector<int16_t>& samples) {
    std::vector<double> windows;
    for (size_t at = 0; at + rate / 10 <= samples.size(); at += rate / 10) {
        double sum = 0;
        for (size_t i = at; i < at + rate / 10; ++i) sum += double(samples[i]) * samples[i];
        windows.push_back(std::sqrt(sum / (rate / 10)) / 32768);
    }
    return windows;
}

constexpr double silence = 0.002;

// Seconds between the first and the last audible tenth.
double audibleSeconds(const std::vector<double>& windows) {
    auto first = std::find_if(windows.begin(), windows.end(), [](double r) { return r > silence; });
    auto last = std::find_if(windows.rbegin(), windows.rend(), [](double r) { return r > silence; });
    if (first == windows.end()) return 0;
    return double(windows.rend() - last - (first - windows.begin())) / 10;
}

struct ReadbackEndToEnd : testing::Test {
    void SetUp() override {
        if (!PrivateSoundServer::installed() || !test::programInstalled("parec") || !test::programInstalled("espeak-ng"))
            GTEST_SKIP() << "pulseaudio, parec or espeak-ng is not installed";
        server = std::make_unique<PrivateSoundServer>();
        ASSERT_TRUE(server->ready()) << "the private pulseaudio did not start";
        for (const auto& [k, v] : server->environment()) env.push_back(std::make_unique<test::ScopedEnv>(k, v));
        recorder = std::make_unique<test::BackgroundProgram>(std::vector<std::string>{
            *test::programPath("parec"), "--raw", "-d", "out.monitor", "--format=s16le", "--rate=22050", "--channels=1",
            recording().string()});
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return recorded() > rate; }, 30s)) << "parec records nothing";
        controller = std::make_unique<ReadbackController>(main);
        controller->onSpeakingChanged = [this] { changes.push_back(controller->speaker().speaking()); };
        config.readback = true;
        config.spokenLanguage = "en";
    }
    std::filesystem::path recording() const { return dir.path() / "out.raw"; }
    size_t recorded() const {
        std::error_code error;
        auto size = std::filesystem::file_size(recording(), error);
        return error ? 0 : size / 2;
    }
    void TearDown() override {
        controller.reset();
        recorder.reset();
    }

    test::DictationTestHome home;
    test::TempDir dir;
    std::unique_ptr<PrivateSoundServer> server;
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    std::unique_ptr<test::BackgroundProgram> recorder;
    ManualMainQueue main;
    std::unique_ptr<ReadbackController> controller;
    std::vector<bool> changes;
    Config config;
};

TEST_F(ReadbackEndToEnd, ATypedDictationIsHeardForAboutAsLongAsEspeakSpeaksIt) {
    const std::string text = "This sentence was dictated and is now read back aloud.";
    const size_t before = recorded();
    ASSERT_TRUE(controller->speak(Readback::Outcome::typed, text, config));
    ASSERT_TRUE(main.runUntil([&] { return !controller->speaker().speaking(); }, 60s)) << "the reading never ended";
    EXPECT_EQ(changes.front(), true);
    EXPECT_EQ(changes.back(), false);
    const size_t after = recorded();
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return recorded() > after + rate / 2; }, 30s));
    std::vector<int16_t> samples = samplesOf(recording());
    samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(std::min(before, samples.size())));
    const double heard = audibleSeconds(loudness(samples));

    // espeak-ng's own length of the text at the same pace (the default rate 0.6 is 230 words a minute).
    const auto wav = dir.path() / "reference.wav";
    ASSERT_EQ(test::runProgram({*test::programPath("espeak-ng"), "-v", "en", "-s", "230", "-w", wav.string(), text}).exitCode, 0);
    const double reference = double(std::filesystem::file_size(wav) - 44) / 2 / rate;
    EXPECT_GT(heard, reference * 0.7) << "heard " << heard << " s, espeak-ng speaks it in " << reference << " s";
    EXPECT_LT(heard, reference * 1.3) << "heard " << heard << " s, espeak-ng speaks it in " << reference << " s";
}

TEST_F(ReadbackEndToEnd, StoppingCutsTheSoundOff) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "This is a long dictation that goes on for a while. ";
    config.readbackMaxChars = 0;
    std::vector<StatusMenuRow> rows;
    controller->buildMenuItems(rows, 0);
    ASSERT_TRUE(controller->speak(Readback::Outcome::typed, text, config));
    EXPECT_TRUE(rows.at(0).visible);
    const size_t start = recorded();
    // Sound arrives, then the row's action stops it.
    ASSERT_TRUE(VarnoliHome::waitFor([&] {
        std::vector<int16_t> samples = samplesOf(recording());
        if (samples.size() <= start) return false;
        samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(start));
        auto windows = loudness(samples);
        return std::count_if(windows.begin(), windows.end(), [](double r) { return r > silence; }) >= 10;
    }, 60s)) << "nothing was heard";
    rows.at(0).action();
    EXPECT_FALSE(rows.at(0).visible);
    const size_t stopped = recorded();
    ASSERT_TRUE(VarnoliHome::waitFor([&] { return recorded() > stopped + 2 * rate; }, 30s));
    std::vector<int16_t> samples = samplesOf(recording());
    // Half a second for what the server had already taken; after that, silence.
    samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(stopped + rate / 2));
    const auto windows = loudness(samples);
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(), [](double r) { return r > silence; }), 0);
}

TEST_F(ReadbackEndToEnd, TheVoicesAreEspeakNgsOwn) {
    const std::vector<Readback::InstalledVoice> voices = Readback::installedVoiceList();
    auto has = [&](const char* language) {
        return std::any_of(voices.begin(), voices.end(), [&](const auto& v) { return v.language == language; });
    };
    EXPECT_TRUE(has("en-us"));
    EXPECT_TRUE(has("ja"));
    EXPECT_FALSE(std::any_of(voices.begin(), voices.end(), [](const auto& v) { return v.identifier.starts_with("mb/"); }));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
