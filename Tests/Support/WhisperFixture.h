#pragma once
#include <filesystem>
#include <optional>
#include <string>

// whisper.cpp as the build bundles it, and what tests feed it. Each function reports what went
// wrong as a test failure and then returns nullopt.
namespace varnoli::test {

// The build tree's own whisper-cli: lib/varnoli/ beside the folder of the programs.
std::filesystem::path builtWhisperCLI();

// Writes a small English-only ggml whisper model to `file` (a few MB, real format and vocabulary,
// random weights). It recognises nothing: any audio transcribes, within a second, to the empty text.
std::optional<std::filesystem::path> writeWhisperTestModel(const std::filesystem::path& file);

// Speaks `sentence` with espeak-ng into `file`: a 16 kHz mono 16-bit WAV, as recordings are.
std::optional<std::filesystem::path> writeSpokenWav(const std::filesystem::path& file, const std::string& sentence);

}  // namespace varnoli::test
