/*
 * Builds WAV files byte by byte and checks how WavFile reads them, from memory with parse and from
 * disk with open. The wav helper lets the data size in the header differ from the bytes that
 * follow, which is how unfinished and truncated recordings are imitated. The tests cover duration,
 * frame access, re-encoding and the inputs that must be refused.
 */
#include "Platform/WavFile.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

// Lowest byte first whatever the host's byte order: le32(16) is the bytes 16, 0, 0, 0.
std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

// A WAV file: RIFF, an optional extra chunk, fmt and data of `dataBytes` (the header may claim
// another size).
std::string wav(uint32_t rate, uint16_t channels, uint32_t dataBytes, uint32_t claimed, bool extraChunk = false,
                std::string data = {}) {
    // Two bytes per 16-bit sample and channel, so a stereo frame takes 4 bytes.
    const uint16_t blockAlign = uint16_t(2 * channels);
    std::string bytes = "RIFF" + le32(0) + "WAVE";
    // The size says 3 and does not count the padding byte; a reader that skips just 3 bytes would
    // look for fmt one byte early.
    if (extraChunk) bytes += "LIST" + le32(3) + "abc" + std::string(1, '\0');  // odd size, padded
    bytes += "fmt " + le32(16) + le16(1) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign) +
             le16(16);
    // Given data wins over dataBytes, which then has no effect.
    if (data.empty()) data.assign(dataBytes, '\0');
    return bytes + "data" + le32(claimed) + data;
}

TEST(WavFile, TheLengthComesFromTheHeaderAndTheBytesThereAre) {
    struct Case {
        std::string name, bytes;
        std::optional<double> seconds;
    };
    const std::string fmtTooLarge = "RIFF" + le32(0) + "WAVEfmt " + le32(0x7FFFFFF0) + std::string(32, '\1');
    const std::string dataBeforeFormat = "RIFF" + le32(0) + "WAVEdata" + le32(4) + "abcd";
    const std::string chunkPastTheEnd = "RIFF" + le32(0) + "WAVEJUNK" + le32(0xFFFFFFF0) + "x";
    // Seconds are the data bytes present divided by rate * block align: 48000 / (16000 * 2) = 1.5.
    // With a claimed size of 0xFFFFFFFF the 16000 bytes that exist count, giving 0.5. Two bytes of
    // stereo are less than one 4-byte frame, so there is nothing to play.
    const Case cases[] = {
        {"mono", wav(16000, 1, 48000, 48000), 1.5},
        {"an odd chunk before fmt", wav(16000, 1, 32000, 32000, true), 1.0},
        {"a size never filled in", wav(16000, 1, 16000, 0xFFFFFFFF), 0.5},
        {"stereo at 44.1 kHz", wav(44100, 2, 44100 * 4, 44100 * 4), 1.0},
        {"half a frame", wav(16000, 2, 2, 2), std::nullopt},
        {"no frames", wav(16000, 1, 0, 0), std::nullopt},
        {"a rate of 0", wav(0, 1, 100, 100), std::nullopt},
        {"no channels", wav(16000, 0, 100, 100), std::nullopt},
        {"a format chunk of 2 GiB", fmtTooLarge, std::nullopt},
        {"data before its format", dataBeforeFormat, std::nullopt},
        {"a chunk that runs past the end", chunkPastTheEnd, std::nullopt},
        {"no chunks", std::string("RIFF\0\0\0\0WAVEdata", 16), std::nullopt},
        {"not a wav file at all", "not a wav file at all", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        auto file = WavFile::parse(c.bytes);
        // A row without seconds passes only if parse refuses the bytes.
        EXPECT_EQ(file ? std::optional(file->duration()) : std::nullopt, c.seconds) << c.name;
    }
}

TEST(WavFile, ReadsFramesFromDiskOnDemandAndWritesTheSameFormatAgain) {
    test::TempDir dir;
    // Samples are divided by 32768: 0x8000 is -32768 and gives -1.0, 0x4000 is 16384 and gives
    // 0.5, and the largest, 0x7FFF, stays just below 1.
    const std::string samples = le16(0x8000) + le16(0) + le16(0x4000) + le16(0x7FFF);
    test::writeFile(dir / "four.wav", wav(16000, 1, 0, 8, false, samples));
    auto file = WavFile::open(dir / "four.wav");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->format().isPCM16());
    EXPECT_EQ(file->frames(), 4u);
    EXPECT_EQ(file->floatSamples(), (std::vector<float>{-1.0f, 0.0f, 0.5f, 32767 / 32768.0f}));
    EXPECT_EQ(file->floatSamples(2), (std::vector<float>{0.5f, 32767 / 32768.0f}));
    // A start past the last frame gives an empty list, not a failure.
    EXPECT_EQ(file->floatSamples(9), std::vector<float>{});
    // Of the 100 frames asked for, the one that is left is returned.
    EXPECT_EQ(file->readFrames(3, 100), le16(0x7FFF));

    // A copy of the last two frames is a file of the same format holding just them.
    auto copy = WavFile::parse(WavFile::encode(file->format(), *file->readFrames(2, 2)));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->format().chunk, file->format().chunk);
    EXPECT_EQ(copy->floatSamples(), file->floatSamples(2));

    // Another encoding is read but not turned into samples.
    std::string floats = wav(16000, 1, 0, 8, false, std::string(8, '\0'));
    // Byte 20 is the low byte of the format tag: 12 bytes of RIFF header and 8 of fmt chunk header
    // come before it. Tag 3 is floating point, 1 is PCM.
    floats[20] = 3;
    auto other = WavFile::parse(floats);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->format().isPCM16());
    EXPECT_EQ(other->floatSamples(), std::nullopt);
}

TEST(WavFile, OnlyARegularFileIsRead) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    EXPECT_FALSE(WavFile::open(dir / "pipe.wav"));  // opened without waiting for a writer
    fs::create_directory(dir / "folder.wav");
    EXPECT_FALSE(WavFile::open(dir / "folder.wav"));
    EXPECT_FALSE(WavFile::open(dir / "missing.wav"));
    // A truncated file gives the frames it holds, and reading past them fails nowhere.
    std::string whole = wav(16000, 1, 3200, 3200);
    // The header takes 44 bytes and 1001 of the claimed 3200 data bytes follow: 500 whole frames
    // of 2 bytes, with the odd byte left out.
    test::writeFile(dir / "cut.wav", whole.substr(0, 44 + 1001));
    auto cut = WavFile::open(dir / "cut.wav");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->frames(), 500u);
    EXPECT_EQ(cut->readFrames(0, 1000)->size(), 1000u);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
