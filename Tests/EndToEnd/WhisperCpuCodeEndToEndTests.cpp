// The bundled whisper-cli carries ggml's CPU code in several builds, one per family of x86-64
// processors, and loads the best that this processor runs: AVX-512 where there is, AVX2 where not.
#include "EndToEnd/WhisperHearing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace varnoli::test {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;

// The processor's feature flags as the system lists them in /proc/cpuinfo, blank-separated.
std::string cpuFlags() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("flags")) return " " + line.substr(line.find(':') + 1) + " ";
    return {};
}

bool hasAvx512() {
    const std::string flags = cpuFlags();
    for (const char* flag : {" avx512f ", " avx512cd ", " avx512vl ", " avx512dq ", " avx512bw "})
        if (flags.find(flag) == std::string::npos) return false;
    return true;
}

// The line in which whisper-cli names the features of the CPU code it runs.
std::string systemInformation(const std::string& errors) {
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("system_info:")) return line;
    return {};
}

constexpr const char* heard = "Write this down.";

class WhisperCpuCode : public testing::Test {
protected:
    void SetUp() override {
        model_ = writeWhisperModelHearing(dir_.path(), heard);
        speech_ = writeSpokenWav(dir_ / "speech.wav", "Please write this sentence down for me.");
        ASSERT_TRUE(model_ && speech_);
    }

    // One transcription as the transcriber asks for it, less "-np", which would keep whisper-cli
    // from telling its system information (the code it loaded). Its errors, and the transcript.
    std::pair<ProgramResult, std::string> transcribe(const fs::path& cli, const std::string& name) {
        const std::string base = (dir_ / name).string();
        ProgramResult result =
            runProgram({cli.string(), "-m", model_->string(), "-f", speech_->string(), "-l", "en", "-otxt", "-of", base});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return {result, readFile(base + ".txt")};
    }

    TempDir dir_;
    std::optional<fs::path> model_, speech_;
};

TEST_F(WhisperCpuCode, TheBestCodeForThisProcessorIsLoaded) {
    const auto [run, transcript] = transcribe(builtWhisperCLI(), "best");
    EXPECT_EQ(transcript, std::string(heard) + "\n");
    const std::string features = systemInformation(run.err);
    EXPECT_NE(features.find("AVX2 = 1"), std::string::npos) << run.err;
    if (hasAvx512())
        EXPECT_NE(features.find("AVX512 = 1"), std::string::npos) << run.err;
    else
        EXPECT_EQ(features.find("AVX512"), std::string::npos) << run.err;
}

// A processor without AVX-512 gets the AVX2 build: here it is the only one beside whisper-cli (ggml
// looks for its CPU code in the program's folder), so this processor runs it too, and hears the same.
TEST_F(WhisperCpuCode, TheAvx2CodeAloneRunsAndHearsTheSame) {
    const fs::path bundled = builtWhisperCLI().parent_path(), alone = dir_ / "avx2-only";
    fs::create_directories(alone);
    for (const auto& entry : fs::directory_iterator(bundled)) {
        const std::string name = entry.path().filename().string();
        const bool cpuCode = name.starts_with("libggml-cpu-");
        if ((name == "whisper-cli" || name.starts_with("libwhisper.so") || name.starts_with("libggml")) &&
            (!cpuCode || name == "libggml-cpu-haswell.so"))
            fs::copy(entry.path(), alone / name, fs::copy_options::copy_symlinks);
    }
    ASSERT_TRUE(fs::exists(alone / "libggml-cpu-haswell.so")) << "no AVX2 build of ggml's CPU code in " << bundled;

    const auto [run, transcript] = transcribe(alone / "whisper-cli", "avx2");
    EXPECT_NE(run.err.find("loaded CPU backend from " + (alone / "libggml-cpu-haswell.so").string()), std::string::npos)
        << run.err;
    const std::string features = systemInformation(run.err);
    EXPECT_NE(features.find("AVX2 = 1"), std::string::npos) << run.err;
    EXPECT_EQ(features.find("AVX512"), std::string::npos) << run.err;
    EXPECT_EQ(transcript, std::string(heard) + "\n");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli::test
