#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// llama.cpp's server as the build bundles it, and the model tests give it. Each function reports what
// went wrong as a test failure and then returns nullopt.
namespace varnoli::test {

// The build tree's own llama-server: lib/varnoli/ beside the folder of the programs, with whisper-cli.
std::filesystem::path builtLlamaServer();

// What a tiny model answers: `answer`, unless a message of the request holds the first text of one of
// the `cues`, whose answer it gives instead (the first cue found wins).
struct TinyModelAnswers {
    std::string answer;
    std::vector<std::pair<std::string, std::string>> cues;
};

// Writes a tiny GGUF language model (a few MB, llama architecture, one layer) to `file` that answers
// every chat request with the chosen text, within milliseconds. The file, or nullopt.
std::optional<std::filesystem::path> writeTinyLanguageModel(const std::filesystem::path& file,
                                                            const TinyModelAnswers& answers);

}  // namespace varnoli::test
