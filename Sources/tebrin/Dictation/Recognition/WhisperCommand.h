#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The command line of a whisper-cli run, as the transcriber, the live preview and the question
// recheck give it. Nothing the user dictates with goes on it: every user of this computer can read
// a command line (/proc/<pid>/cmdline), so the prompt is handed over in a file of the user's own.
namespace varnoli::WhisperCommand {

// The arguments every run begins with: the model, the recording, the language, a text transcript
// written to `outputBase`.txt, no progress output. Paths are made absolute, since whisper-cli runs
// in its own folder.
std::vector<std::string> head(const std::string& model, const std::filesystem::path& wav, const std::string& language,
                              const std::filesystem::path& outputBase);

// The path as whisper-cli, running in its own folder, must be given it: absolute.
std::string absolutePath(const std::filesystem::path& path);

// Whether the whisper-cli at `program` reads its prompt from a file ("--prompt-file"): the copy
// that comes with Varnoli is built so.
bool readsPromptFile(const std::string& program);

// The arguments that give whisper-cli the prompt: none for an empty prompt; "--prompt-file" and
// `file`, written owner-only, when the program reads one. A program that reads none runs without
// the prompt (a WARN once per program). None when the file cannot be written.
std::optional<std::vector<std::string>> promptArguments(const std::string& program, bool readsFile,
                                                        const std::string& prompt, const std::filesystem::path& file);

}  // namespace varnoli::WhisperCommand
