#pragma once
#include <optional>
#include <string>

// The commands that run the dictation side's real parts without a running instance. Each runs on
// the calling thread, prints as it goes and returns the process's exit code.
namespace varnoli {

// Dictates a recorded audio file into the history: 0 with a transcript, 1 without one (or when the
// row could not be saved), 2 for a missing file, 5 while a running instance holds the history.
int runDictateFile(const std::string& path, const std::string& mode);
// The microphone and accessibility grants: 0 when the microphone opens, else 1.
int runPermissions();
// The interface texts in one language or all of them: 0, or 2 for an unknown code.
int runLanguages(const std::optional<std::string>& code);

}  // namespace varnoli
