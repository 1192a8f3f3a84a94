#include "tebrin/Dictation/Audio/DictationAudio.h"

#include "Platform/WavFile.h"
#include "Platform/fake/FakeSoundPlayer.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/Xvfb.h"
#include "tebrin/Dictation/Audio/DictationAudioCleanup.h"
#include "tebrin/Dictation/Audio/DictationAudioPlayer.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/History/HistoryTestStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <future>
#include <numbers>
#include <regex>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;
using testing::HasSubstr;

float peakOf(const std::vector<float>& samples) {
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

// A 220 Hz tone with the given peak, as 16 kHz 16-bit samples.
std::vector<int16_t> tone(double seconds, double peak) {
    std::vector<int16_t> pcm(size_t(seconds * 16000));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(std::lround(peak * 32767 * std::sin(2 * std::numbers::pi * 220 * double(i) / 16000)));
    return pcm;
}

TEST(DictationAudioCleanup, PeakNormalisationFadesAndFilterEdges) {
    // Nothing to clean, or no rate: unchanged.
    EXPECT_TRUE(DictationAudioCleanup::process({}, 16000).empty());
    EXPECT_EQ(DictationAudioCleanup::process({0.5f, -0.2f}, 0), (std::vector<float>{0.5f, -0.2f}));
    // Silence gets no gain; a cutoff at half the rate leaves the samples alone.
    EXPECT_EQ(DictationAudioCleanup::process(std::vector<float>(2000, 0.0f), 16000), std::vector<float>(2000, 0.0f));
    EXPECT_EQ(DictationAudioCleanup::highPass({0.1f, 0.4f, -0.3f}, 16000, 8000), (std::vector<float>{0.1f, 0.4f, -0.3f}));
    // Three samples: each fade covers one sample (half of three), which becomes 0.
    EXPECT_EQ(DictationAudioCleanup::fade({0.5f, 0.5f, 0.5f}, 16000, 0.03, 0.01), (std::vector<float>{0.0f, 0.5f, 0.0f}));

    // Fades of 480 and 160 samples at 16 kHz: inside them the signal is lowered, past them not.
    const std::vector<float> flat(16000, 0.5f);
    const std::vector<float> faded = DictationAudioCleanup::fade(flat, 16000, 0.03, 0.01);
    EXPECT_LT(faded[479], 0.5f);
    EXPECT_EQ(faded[480], 0.5f);
    EXPECT_LT(faded[faded.size() - 160], 0.5f);
    EXPECT_EQ(faded[faded.size() - 161], 0.5f);

    // The gain brings the peak to -1 dBFS, never more than +20 dB, and lowers a loud recording.
    struct Case {
        double peak;
        double expected;  // the cleaned peak
    };
    for (const Case& c : {Case{0.5, 0.8912509}, Case{0.01, 0.1}, Case{0.95, 0.8912509}}) {
        std::vector<float> samples(16000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(c.peak * std::sin(2 * std::numbers::pi * 440 * double(i) / 16000));
        const float before = peakOf(DictationAudioCleanup::fade(DictationAudioCleanup::highPass(samples, 16000, 60), 16000, 0.03, 0.01));
        const float after = peakOf(DictationAudioCleanup::process(samples, 16000));
        EXPECT_NEAR(after, c.peak == 0.01 ? before * 10 : c.expected, 1e-5) << c.peak;
    }
    // A constant offset is no sound: the high-pass takes it away without a jump at the start.
    const std::vector<float> offset = DictationAudioCleanup::highPass(std::vector<float>(16000, 0.3f), 16000, 60);
    EXPECT_NEAR(offset.front(), 0.0f, 1e-6);
    EXPECT_NEAR(offset.back(), 0.0f, 1e-4);
}

TEST(DictationAudioNames, TheExportNameFollowsTheChosenFormat) {
    using DictationAudio::ExportFormat;
    struct Case {
        const char* typed;
        ExportFormat format;
        const char* expected;
    };
    for (const Case& c : {Case{"memo.wav", ExportFormat::m4a, "memo.m4a"}, Case{"memo.mp3", ExportFormat::m4a, "memo.mp3.m4a"},
                          Case{"memo", ExportFormat::m4a, "memo.m4a"}, Case{"memo.M4A", ExportFormat::wav, "memo.wav"},
                          Case{"take.two.m4a", ExportFormat::m4a, "take.two.m4a"}})
        EXPECT_EQ(DictationAudio::nameWithFormat(c.typed, c.format), c.expected) << c.typed;
    test::ScopedEnv zone("TZ", "UTC");
    ::tzset();
    EXPECT_EQ(DictationAudio::suggestedName(1700000000123), "Varnoli 2023-11-14 221320");
}

class DictationAudioTest : public test::HistoryStoreTest {
protected:
    test::TempDir runtime;
    test::ScopedEnv temporary{"XDG_RUNTIME_DIR", runtime.path().string()};
    test::TempDir out;

    fs::path wavFile(const std::string& name, const std::vector<int16_t>& pcm) {
        writeFile(scratch / name, Recorder::wavData(pcm, 16000));
        return scratch / name;
    }
    // Keeps the recording with a new row and waits for its conversion; the stored row.
    ClipEntry keepAndWait(History& history, const fs::path& wav, int uid) {
        std::promise<void> converted;
        ClipEntry row = textRow("spoken " + std::to_string(uid));
        row.uid = rowUid(uid);  // the shape of a real row's, which the history's clean-up knows
        DictationAudio::keep(wav, row, history, [&] { converted.set_value(); });
        converted.get_future().wait();
        return history.recent().at(0);
    }
    std::vector<std::string> audioFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(home / "audio")) names.push_back(entry.path().filename().string());
        return names;
    }
    std::vector<std::string> workingFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(runtime.path()))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        return names;
    }
    static std::string run(const std::string& program, std::vector<std::string> words) {
        words.insert(words.begin(), test::programPath(program).value_or(program));
        const test::ProgramResult result = test::runProgram(words);
        return result.out + result.err;
    }
    static std::string probe(const fs::path& file) {
        return run("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
                                 "default=noprint_wrappers=1", file.string()});
    }
};

TEST_F(DictationAudioTest, AKeptRecordingBecomesAACBesideItsRowAndTheWAVGoes) {
    if (!test::programInstalled("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    auto history = open();
    // The extension is compared in lower case.
    const ClipEntry row = keepAndWait(*history, wavFile("rec-1.WAV", tone(1.5, 0.3)), 1);
    ASSERT_TRUE(row.audio);
    EXPECT_TRUE(std::regex_match(*row.audio, std::regex(rowUid(1) + "-[0-9a-f]{8}\\.m4a"))) << *row.audio;
    EXPECT_EQ(audioFiles(), std::vector<std::string>{*row.audio});
    EXPECT_EQ(test::modeOf(home / "audio" / *row.audio), 0600u);
    EXPECT_TRUE(workingFiles().empty());
    EXPECT_EQ(probe(home / "audio" / *row.audio), "codec_name=aac\nsample_rate=16000\nchannels=1\n");
    ASSERT_TRUE(row.audioSeconds);
    EXPECT_DOUBLE_EQ(*row.audioSeconds, 1.5);
    auto seconds = DictationAudio::duration(home / "audio" / *row.audio);
    ASSERT_TRUE(seconds);
    EXPECT_NEAR(*seconds, 1.5, 0.07);

    // Already compressed: left alone.
    const std::string before = readFile(home / "audio" / *row.audio);
    DictationAudio::compressStored(*row.audio, *history);
    EXPECT_EQ(readFile(home / "audio" / *row.audio), before);
    EXPECT_EQ(history->recent().at(0).audio, row.audio);
}

TEST_F(DictationAudioTest, AConversionThatFailsLeavesTheWAVWithItsRow) {
    auto history = open();
    // Cut inside its header: not a WAV file any more.
    const std::string whole = Recorder::wavData(tone(0.5, 0.3), 16000);
    writeFile(scratch / "rec-2.wav", whole.substr(0, 30));
    const ClipEntry row = keepAndWait(*history, scratch / "rec-2.wav", 2);
    ASSERT_TRUE(row.audio);
    EXPECT_EQ(fs::path(*row.audio).extension(), ".wav");
    EXPECT_FALSE(row.audioSeconds);
    EXPECT_EQ(readFile(home / "audio" / *row.audio), whole.substr(0, 30));
    EXPECT_THAT(log(), HasSubstr("[WARN] dictation: AAC conversion failed, the recording stays WAV: "));
    EXPECT_TRUE(workingFiles().empty());

    // A history that cannot take the file: the row goes in without audio, nothing is converted.
    bool completed = false;
    DictationAudio::keep(scratch / "missing.wav", textRow("lost"), *history, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_FALSE(history->recent().at(0).audio);
}

TEST_F(DictationAudioTest, TheWAVExportIsCleanedUpAndReplacesAnEarlierFileWhole) {
    if (!test::programInstalled("sox") || !test::programInstalled("ffprobe")) GTEST_SKIP() << "sox or ffprobe is not installed";
    auto history = open();
    // A recording whose peak is above -21 dBFS (-10.5 dBFS here), kept as AAC.
    const ClipEntry row = keepAndWait(*history, wavFile("rec-3.wav", tone(2.0, 0.3)), 3);
    const fs::path kept = home / "audio" / *row.audio;
    writeFile(out / "memo.wav", "an earlier export");
    DictationAudio::exportFile(kept, DictationAudio::ExportFormat::wav, out / "memo.wav");
    EXPECT_EQ(run("soxi", {"-r", (out / "memo.wav").string()}), "16000\n");
    EXPECT_EQ(run("soxi", {"-b", (out / "memo.wav").string()}), "16\n");
    EXPECT_EQ(run("soxi", {"-c", (out / "memo.wav").string()}), "1\n");
    const std::string stats = run("sox", {(out / "memo.wav").string(), "-n", "stats"});
    EXPECT_THAT(stats, testing::ContainsRegex("Pk lev dB +-1\\.0[0-9]")) << stats;

    DictationAudio::exportFile(kept, DictationAudio::ExportFormat::m4a, out / "memo.m4a");
    EXPECT_EQ(probe(out / "memo.m4a"), "codec_name=aac\nsample_rate=16000\nchannels=1\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"memo.m4a", "memo.wav"}));  // no working file left
}

TEST_F(DictationAudioTest, AFailedExportKeepsTheEarlierFile) {
    auto history = open();
    const fs::path wav = wavFile("rec-4.wav", tone(0.5, 0.3));
    writeFile(out / "memo.wav", "an earlier export");
    // A folder the program may not write in (a file in place of a folder also stands for one
    // when the tests run as root, whom permissions do not stop).
    fs::create_directory(out / "locked");
    writeFile(out / "locked" / "memo.wav", "an earlier export");
    ::chmod((out / "locked").c_str(), 0500);
    for (const fs::path& destination : {out / "locked" / "memo.wav", out / "memo.wav" / "inside.wav"}) {
        if (destination.parent_path() == out / "locked" && ::geteuid() == 0) continue;
        EXPECT_THROW(DictationAudio::exportFile(wav, DictationAudio::ExportFormat::wav, destination), std::exception);
    }
    ::chmod((out / "locked").c_str(), 0700);
    EXPECT_EQ(readFile(out / "locked" / "memo.wav"), "an earlier export");
    EXPECT_EQ(readFile(out / "memo.wav"), "an earlier export");
    // A destination that is a folder: the working file is written, the rename fails, nothing stays.
    fs::create_directory(out / "folder.wav");
    EXPECT_THROW(DictationAudio::exportFile(wav, DictationAudio::ExportFormat::wav, out / "folder.wav"), std::exception);
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 3);
}

TEST_F(DictationAudioTest, ARecordingOverHalfAnHourIsNotCleaned) {
    // Silent recordings of exactly 1800 s and of 1800.1 s, the samples a hole in the file.
    auto longWav = [&](const std::string& name, uint64_t frames) {
        std::string header = Recorder::wavData({}, 16000);
        const uint32_t bytes = uint32_t(frames * 2);
        for (int i = 0; i < 4; ++i) header[40 + size_t(i)] = char((bytes >> (8 * i)) & 0xff);
        writeFile(out / name, header);
        fs::resize_file(out / name, 44 + bytes);
        return out / name;
    };
    const fs::path exact = longWav("exact.wav", 1800 * 16000), over = longWav("over.wav", 1800 * 16000 + 1600);
    auto cleaned = DictationAudio::cleanedSamples(exact);
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->samples.size(), 1800u * 16000);
    EXPECT_FALSE(DictationAudio::cleanedSamples(over));
    // Exported as it is: the same bytes.
    DictationAudio::exportFile(over, DictationAudio::ExportFormat::wav, out / "copy.wav");
    EXPECT_TRUE(readFile(out / "copy.wav") == readFile(over));
    // Played from its own file.
    EXPECT_EQ(DictationAudio::uncleanedWAV(over).frames(), 1800u * 16000 + 1600);
}

TEST_F(DictationAudioTest, ALinkOrAPipeInPlaceOfARecordingIsNotRead) {
    const fs::path wav = wavFile("real.wav", tone(0.5, 0.3));
    fs::create_symlink(wav, out / "link.wav");
    ASSERT_EQ(::mkfifo((out / "pipe.m4a").c_str(), 0600), 0);
    for (const fs::path& file : {out / "link.wav", out / "pipe.m4a"}) {
        EXPECT_FALSE(DictationAudio::duration(file)) << file;
        EXPECT_THROW(DictationAudio::cleanedSamples(file), std::exception) << file;
    }
}

TEST_F(DictationAudioTest, ThePlayerPlaysOneCleanedRecordingAtATime) {
    ManualMainQueue main;
    auto output = std::make_unique<FakeSoundPlayer>();
    FakeSoundPlayer& sound = *output;
    DictationAudioPlayer player(std::move(output), main);
    const fs::path first = wavFile("first.wav", tone(1.0, 0.25)), second = wavFile("second.wav", tone(1.0, 0.5));

    EXPECT_TRUE(player.toggle(first, "first.wav"));
    EXPECT_EQ(player.playingName(), "first.wav");
    ASSERT_TRUE(sound.recording);
    auto played = sound.recording->floatSamples();
    ASSERT_TRUE(played);
    EXPECT_NEAR(peakOf(*played), 0.8912509 * 32767 / 32768, 1e-3);  // cleaned up: -1 dBFS

    // Another row switches to it; the same row again stops it.
    EXPECT_TRUE(player.toggle(second, "second.wav"));
    EXPECT_EQ(player.playingName(), "second.wav");
    EXPECT_FALSE(player.toggle(second, "second.wav"));
    EXPECT_FALSE(player.playingName());
    EXPECT_FALSE(sound.isPlaying());

    // Heard to the end: forgotten on the main thread; a late end of an earlier play changes nothing.
    EXPECT_TRUE(player.toggle(first, "first.wav"));
    auto earlierEnd = sound.finished;
    EXPECT_TRUE(player.toggle(second, "second.wav"));
    earlierEnd();
    main.runPending();
    EXPECT_EQ(player.playingName(), "second.wav");
    sound.finish();
    main.runPending();
    EXPECT_FALSE(player.playingName());

    // Nothing to play, or no sound server: false, and the first is logged.
    EXPECT_FALSE(player.toggle(out / "gone.wav", "gone.wav"));
    EXPECT_THAT(log(), HasSubstr("[WARN] dictation: could not play a kept recording: "));
    sound.refuses = true;
    EXPECT_FALSE(player.toggle(first, "first.wav"));
    EXPECT_FALSE(player.playingName());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
