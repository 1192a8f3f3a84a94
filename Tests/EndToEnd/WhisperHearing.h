#pragma once
// A whisper model, for the bundled whisper-cli, that transcribes any audio as one chosen text.
#include "Support/TestSupport.h"
#include "Support/WhisperFixture.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace varnoli::test {

inline std::optional<std::filesystem::path> writeWhisperModelHearing(const std::filesystem::path& dir,
                                                                    const std::string& text) {
    auto silent = writeWhisperTestModel(dir / "silent.bin");
    if (!silent) return std::nullopt;
    const auto script = std::filesystem::path(__FILE__).parent_path() / "Fixtures" / "whisper-model-hears.py";
    const auto model = dir / "hearing.bin";
    auto written = runProgram({programPath("python3").value_or("python3"), script.string(), "--model",
                               silent->string(), "--text", text, "--output", model.string()});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    if (written.exitCode != 0) return std::nullopt;
    return model;
}

}  // namespace varnoli::test
