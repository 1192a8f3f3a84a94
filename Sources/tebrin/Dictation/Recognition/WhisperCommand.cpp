/*
 * Builds the arguments of a whisper-cli run and hands the prompt over through a file. A caller
 * first finds out whether the program can read such a file and passes the answer to the function
 * that makes the prompt arguments. That function tells "run without a prompt" (an empty list) from
 * "the prompt could not be written" (no list).
 */
#include "tebrin/Dictation/Recognition/WhisperCommand.h"

#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"

#include <mutex>
#include <set>

namespace varnoli::WhisperCommand {
namespace fs = std::filesystem;

namespace {

// Said once per program and start of Varnoli: every dictation would say it again.
void warnNoPromptFile(const std::string& program) {
    // The set is shared by all threads, hence the lock; insert reports false for a program already
    // named, which ends the call before it logs.
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard guard(lock);
    if (!said.insert(program).second) return;
    const std::optional<std::string> bundled = Paths::bundledWhisperCLI();
    appLog().log(LogLevel::warn, "whisper: " + program + " cannot read its prompt from a file — transcribing without " +
                                     "the vocabulary prompt, which on its command line every user of this computer " +
                                     "could read" + (bundled ? "; set whisper_cli to " + *bundled + " to use the copy " +
                                                                   "that comes with Varnoli"
                                                             : std::string()));
}

}  // namespace

std::string absolutePath(const fs::path& path) {
    std::error_code error;
    fs::path made = fs::absolute(path, error);
    // If the working folder cannot be determined, the path is passed on as it was given.
    return (error ? path : made).string();
}

std::vector<std::string> head(const std::string& model, const fs::path& wav, const std::string& language,
                              const fs::path& outputBase) {
    return {"-m", absolutePath(model), "-f", absolutePath(wav), "-l", language, "-otxt", "-of", absolutePath(outputBase), "-np"};
}

bool readsPromptFile(const std::string& program) {
    const std::optional<std::string> bundled = Paths::bundledWhisperCLI();
    std::error_code error;
    // Compares the files rather than the spelling of the paths, so a symbolic link to the bundled
    // copy counts as it. A path that cannot be examined gives false.
    return bundled && fs::equivalent(program, *bundled, error);
}

std::optional<std::vector<std::string>> promptArguments(const std::string& program, bool readsFile,
                                                        const std::string& prompt, const fs::path& file) {
    // Tested first, so a program that reads no file causes no warning when there is no prompt to
    // leave out.
    if (prompt.empty()) return std::vector<std::string>{};
    if (!readsFile) {
        warnNoPromptFile(program);
        return std::vector<std::string>{};
    }
    try {
        PrivateFiles::write(prompt, file, PrivateFiles::WriteOptions::inPlace);
    } catch (const fs::filesystem_error& failure) {
        appLog().log(LogLevel::error, "whisper: cannot write the prompt file " + file.string() + ": " + failure.what());
        return std::nullopt;
    }
    return std::vector<std::string>{"--prompt-file", absolutePath(file)};
}

}  // namespace varnoli::WhisperCommand
