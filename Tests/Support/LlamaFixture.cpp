#include "Support/LlamaFixture.h"

#include "Support/TestSupport.h"
#include "Support/WhisperFixture.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>

namespace varnoli::test {
namespace fs = std::filesystem;

fs::path builtLlamaServer() { return binDir().parent_path() / "lib/varnoli/llama-server"; }

std::optional<fs::path> writeTinyLanguageModel(const fs::path& file, const TinyModelAnswers& answers) {
    auto python = programPath("python3");
    if (!python) {
        ADD_FAILURE() << "python3 is not installed";
        return std::nullopt;
    }
    const fs::path script = whisperFixtureScripts() / "make-tiny-llama-model.py";
    std::vector<std::string> arguments{"--answer", answers.answer};
    for (const auto& [cue, answer] : answers.cues) arguments.insert(arguments.end(), {"--when", cue, answer});
    return madeOnce(file, {script}, arguments, [&](const fs::path& path) {
        std::vector<std::string> argv{*python, script.string(), "--output", path.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto written = runProgram(argv);
        std::error_code error;
        if (written.exitCode == 0 && fs::file_size(path, error) > 0 && !error) return true;
        ADD_FAILURE() << "writing the tiny language model failed (exit " << written.exitCode << "): " << written.err;
        return false;
    });
}

}  // namespace varnoli::test
