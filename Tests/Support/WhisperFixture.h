#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// whisper.cpp as the build bundles it, and what tests feed it. Each function reports what went
// wrong as a test failure and then returns nullopt.
namespace varnoli::test {

// The folder of the scripts that write the test models (Tests/EndToEnd/Fixtures), absolute:
// tests run in any working folder.
std::filesystem::path whisperFixtureScripts();

// The build tree's own whisper-cli: lib/varnoli/ beside the folder of the programs.
std::filesystem::path builtWhisperCLI();

// Writes a small English-only ggml whisper model to `file` (a few MB, real format and vocabulary,
// random weights). It recognises nothing: any audio transcribes, within a second, to the empty text.
std::optional<std::filesystem::path> writeWhisperTestModel(const std::filesystem::path& file);

// The same with its weight matrices of `type` ("f16", "q4_0", "q4_1", "q5_0", "q5_1", "q8_0"), as
// whisper.cpp's quantizer writes them. Of a real whisper's `shape` ("tiny" ... "large-v3", "turbo"),
// the model is a sparse file of that model's size whose weights are zero but for the few that end
// every segment at once.
std::optional<std::filesystem::path> writeWhisperModel(const std::filesystem::path& file, const std::string& type,
                                                       const std::string& shape = "test");

// What a fixture's program writes to `file` from the same inputs (the bytes of `inputFiles`, the
// `arguments`) is the same each time: `make(path)` writes it to `path` and reports whether it did.
// The first test of a build tree keeps it in the build's cache folder, named by a digest of the
// inputs, and later tests copy it in place of running the program again. The file, or nullopt.
std::optional<std::filesystem::path> madeOnce(const std::filesystem::path& file,
                                              const std::vector<std::filesystem::path>& inputFiles,
                                              const std::vector<std::string>& arguments,
                                              const std::function<bool(const std::filesystem::path&)>& make);

// Speaks `sentence` with espeak-ng into `file`: a 16 kHz mono 16-bit WAV, as recordings are.
std::optional<std::filesystem::path> writeSpokenWav(const std::filesystem::path& file, const std::string& sentence);

}  // namespace varnoli::test
