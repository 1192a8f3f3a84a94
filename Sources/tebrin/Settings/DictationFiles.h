#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The prompt files of the dictation configuration folder, text writes for the settings panes, and
// where the whisper-cli program is found.
namespace varnoli {
struct Config;
}

namespace varnoli::DictationFiles {

// Seeds the prompt files once per process; a second caller waits until the first has finished.
void prepareIfNeeded();
void forgetPrepared();  // the next prepareIfNeeded() seeds again, as in a new process
// Writes "prompt.txt" and "translate-prompt.txt" where nothing exists yet (never over anything);
// returns the names of the files written.
std::vector<std::string> seedDefaultsIfNeeded();
// A prompt file as UTF-8 text; empty when missing, unreadable (a pipe in its place, say) or far
// longer than any prompt. One that is there and does not read is named in the log with the reason,
// so that the user's own prompt is not taken for an empty file.
std::string readPrompt(const std::filesystem::path& file);
// Writes the text atomically, with the process's default file mode; none on success, else the
// description of the failure for the caller to show.
std::optional<std::string> writeText(const std::string& text, const std::filesystem::path& url);

// The usual install locations of whisper-cli, in the order they are tried.
std::vector<std::string> systemWhisperCLICandidates();
// The program to run: the setting when it names an executable file (anything but empty or
// "auto"), else the first executable candidate, else the copy installed with the application.
std::optional<std::string> resolveWhisperCLI(const Config& config);  // its whisperCLI setting
std::optional<std::string> resolveWhisperCLI(const std::string& whisperCliSetting);
std::optional<std::string> resolveWhisperCLI(const std::string& whisperCliSetting,
                                             const std::vector<std::string>& candidates);

}  // namespace varnoli::DictationFiles
