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
    const auto script = whisperFixtureScripts() / "whisper-model-hears.py";
    return madeOnce(dir / "hearing.bin", {*silent, script}, {text}, [&](const std::filesystem::path& model) {
        auto written = runProgram({programPath("python3").value_or("python3"), script.string(), "--model",
                                   silent->string(), "--text", text, "--output", model.string()});
        EXPECT_EQ(written.exitCode, 0) << written.err;
        return written.exitCode == 0;
    });
}

// Whether the program's recordings folder (XDG_RUNTIME_DIR/varnoli) holds a recording written since
// `since` that has grown past one and a half seconds of audio: whisper needs a second at least.
inline bool recordingLongEnough(const std::filesystem::path& recordings,
                                std::filesystem::file_time_type since = std::filesystem::file_time_type::min()) {
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(recordings, error))
        if (file.path().filename().string().starts_with("rec-") && file.last_write_time(error) >= since &&
            file.file_size(error) > 48000)
            return true;
    return false;
}

}  // namespace varnoli::test
