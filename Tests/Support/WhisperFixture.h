#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// whisper.cpp as the build bundles it, and what tests feed it. Each function reports what went
// wrong as a test failure and then returns nullopt.
namespace varnoli::test {

// The build tree's own whisper-cli: lib/varnoli/ beside the folder of the programs.
std::filesystem::path builtWhisperCLI();

// Writes a small English-only ggml whisper model to `file` (a few MB, real format and vocabulary,
// random weights). It recognises nothing: any audio transcribes, within a second, to the empty text.
std::optional<std::filesystem::path> writeWhisperTestModel(const std::filesystem::path& file);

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
