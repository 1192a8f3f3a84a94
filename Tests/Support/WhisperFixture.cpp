#include "Support/WhisperFixture.h"

#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

namespace varnoli::test {
namespace fs = std::filesystem;

fs::path builtWhisperCLI() { return binDir().parent_path() / "lib/varnoli/whisper-cli"; }

namespace {

std::optional<fs::path> produced(const ProgramResult& result, const fs::path& file, const std::string& what) {
    std::error_code error;
    if (result.exitCode == 0 && fs::file_size(file, error) > 0 && !error) return file;
    ADD_FAILURE() << what << " failed (exit " << result.exitCode << "): " << result.err;
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> writeWhisperTestModel(const fs::path& file) {
    auto python = programPath("python3");
    if (!python) {
        ADD_FAILURE() << "python3 is not installed";
        return std::nullopt;
    }
    return produced(runProgram({*python, VARNOLI_WHISPER_MODEL_SCRIPT, "--vocabulary", VARNOLI_WHISPER_VOCABULARY,
                                "--output", file.string()}),
                    file, "writing the whisper test model");
}

std::optional<fs::path> writeSpokenWav(const fs::path& file, const std::string& sentence) {
    auto espeak = programPath("espeak-ng");
    auto sox = programPath("sox");
    if (!espeak || !sox) {
        ADD_FAILURE() << "espeak-ng and sox are needed (scripts/install-deps installs them)";
        return std::nullopt;
    }
    // espeak-ng speaks at 22,050 Hz; sox converts to what the recorder writes.
    const fs::path spoken = file.parent_path() / (file.filename().string() + ".espeak.wav");
    auto speech = produced(runProgram({*espeak, "-w", spoken.string(), sentence}), spoken, "espeak-ng");
    if (!speech) return std::nullopt;
    auto converted = runProgram({*sox, spoken.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
                                 file.string()});
    fs::remove(spoken);
    return produced(converted, file, "sox");
}

}  // namespace varnoli::test
