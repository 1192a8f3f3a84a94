#include "Platform/AacFile.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <numbers>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

std::vector<float> sine(size_t count, int rate) {
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(i) / rate));
    return samples;
}

void writeAac(const fs::path& file, const std::vector<float>& samples, int rate) {
    auto writer = AacFileWriter::create(file, rate, 32000, 0600);
    // In pieces that do not match the encoder's frames.
    for (size_t at = 0; at < samples.size(); at += 1000)
        writer->write(samples.data() + at, std::min<size_t>(1000, samples.size() - at));
    writer->finish();
}

std::vector<float> readAll(AacFileReader& reader) {
    std::vector<float> all;
    for (auto piece = reader.read(4096); !piece.empty(); piece = reader.read(4096)) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

TEST(AacFile, WhatIsWrittenReadsBackAtItsLengthAndRate) {
    test::TempDir dir;
    const std::vector<float> samples = sine(16000 + 123, 16000);
    writeAac(dir / "tone.m4a", samples, 16000);
    EXPECT_EQ(test::modeOf(dir / "tone.m4a"), 0600u);
    auto reader = AacFileReader::open(dir / "tone.m4a");
    EXPECT_EQ(reader->sampleRate(), 16000);
    // The length the file declares is the encoder's, which rounds the end within one AAC frame.
    EXPECT_NEAR(double(reader->frames()), double(samples.size()), 1024);
    const std::vector<float> decoded = readAll(*reader);
    ASSERT_EQ(decoded.size(), reader->frames());
    // Lossy, but the same tone in the same place: compare the middle, past the encoder's start.
    double error = 0, energy = 0;
    for (size_t i = 4000; i < 12000; ++i) {
        error += std::pow(decoded[i] - samples[i], 2);
        energy += std::pow(samples[i], 2);
    }
    EXPECT_LT(error / energy, 0.01);
    EXPECT_TRUE(reader->read(10).empty());

    // Never over an existing file.
    EXPECT_THROW(AacFileWriter::create(dir / "tone.m4a", 16000, 32000, 0600), SoundFileError);
}

TEST(AacFile, DamagedOrForeignFilesAreRefusedWithoutHanging) {
    test::TempDir dir;
    writeAac(dir / "whole.m4a", sine(32000, 16000), 16000);
    const std::string whole = test::readFile(dir / "whole.m4a");
    test::writeFile(dir / "half.m4a", whole.substr(0, whole.size() / 2));
    test::writeFile(dir / "text.m4a", "not a sound at all");
    test::writeFile(dir / "empty.m4a", "");
    fs::create_symlink(dir / "whole.m4a", dir / "link.m4a");
    ASSERT_EQ(::mkfifo((dir / "pipe.m4a").c_str(), 0600), 0);
    for (const char* name : {"half.m4a", "text.m4a", "empty.m4a", "link.m4a", "pipe.m4a", "missing.m4a", ""}) {
        try {
            auto reader = AacFileReader::open(dir / name);
            readAll(*reader);  // a file whose index survived may still open; reading ends or throws
        } catch (const SoundFileError& error) {
            EXPECT_STRNE(error.what(), "") << name;
        }
    }
    EXPECT_THROW(AacFileReader::open(dir / "link.m4a"), SoundFileError);
    EXPECT_THROW(AacFileReader::open(dir / "pipe.m4a"), SoundFileError);
    EXPECT_THROW(AacFileReader::open(dir / "text.m4a"), SoundFileError);
    // A folder that cannot be written in: the writer says so.
    EXPECT_THROW(AacFileWriter::create(dir / "whole.m4a" / "x.m4a", 16000, 32000, 0600), SoundFileError);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
