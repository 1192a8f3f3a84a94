#include "Support/WhisperFixture.h"

#include "Support/TestSupport.h"
#include "Support/Xvfb.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <unistd.h>

namespace varnoli::test {
namespace fs = std::filesystem;

fs::path whisperFixtureScripts() { return fs::path(VARNOLI_WHISPER_MODEL_SCRIPT).parent_path(); }

fs::path builtWhisperCLI() { return binDir().parent_path() / "lib/varnoli/whisper-cli"; }

namespace {

std::optional<fs::path> produced(const ProgramResult& result, const fs::path& file, const std::string& what) {
    std::error_code error;
    if (result.exitCode == 0 && fs::file_size(file, error) > 0 && !error) return file;
    ADD_FAILURE() << what << " failed (exit " << result.exitCode << "): " << result.err;
    return std::nullopt;
}

// SHA-256 of each piece, length first, so that no two lists of pieces run together the same way.
std::string digestOf(const std::vector<std::string>& pieces) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    for (const std::string& piece : pieces) {
        const std::string length = std::to_string(piece.size()) + ":";
        EVP_DigestUpdate(context, length.data(), length.size());
        EVP_DigestUpdate(context, piece.data(), piece.size());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(context, digest, &size);
    EVP_MD_CTX_free(context);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < size; ++i) text += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return text;
}

}  // namespace

std::optional<fs::path> madeOnce(const fs::path& file, const std::vector<fs::path>& inputFiles,
                                 const std::vector<std::string>& arguments,
                                 const std::function<bool(const fs::path&)>& make) {
    std::vector<std::string> pieces = arguments;
    for (const fs::path& input : inputFiles) pieces.push_back(readFile(input));
    const fs::path cache = binDir().parent_path() / "test-fixtures" / digestOf(pieces);
    std::error_code error;
    if (fs::copy_file(cache, file, fs::copy_options::overwrite_existing, error)) return file;
    if (!make(file)) return std::nullopt;
    // Kept under a name of this process and renamed, so that a test beside this one never copies
    // half a file; a cache that cannot be written only costs the next test the same run.
    const fs::path partial = cache.string() + "." + std::to_string(::getpid());
    fs::create_directories(cache.parent_path(), error);
    if (fs::copy_file(file, partial, fs::copy_options::overwrite_existing, error)) fs::rename(partial, cache, error);
    if (error) fs::remove(partial, error);
    return file;
}

std::optional<fs::path> writeWhisperModel(const fs::path& file, const std::string& type, const std::string& shape) {
    auto python = programPath("python3");
    if (!python) {
        ADD_FAILURE() << "python3 is not installed";
        return std::nullopt;
    }
    auto make = [&](const fs::path& path) {
        return produced(runProgram({*python, VARNOLI_WHISPER_MODEL_SCRIPT, "--vocabulary", VARNOLI_WHISPER_VOCABULARY,
                                    "--output", path.string(), "--type", type, "--shape", shape}),
                        path, "writing the whisper test model")
            .has_value();
    };
    // A sparse model is written in a moment, and a copy of it would not be sparse.
    if (shape != "test") return make(file) ? std::optional(file) : std::nullopt;
    return madeOnce(file, {VARNOLI_WHISPER_MODEL_SCRIPT, VARNOLI_WHISPER_VOCABULARY}, {type}, make);
}

std::optional<fs::path> writeWhisperTestModel(const fs::path& file) { return writeWhisperModel(file, "f16"); }

std::optional<fs::path> writeSpokenWav(const fs::path& file, const std::string& sentence) {
    auto espeak = programPath("espeak-ng");
    auto sox = programPath("sox");
    if (!espeak || !sox) {
        ADD_FAILURE() << "espeak-ng and sox are needed (scripts/install-deps installs them)";
        return std::nullopt;
    }
    // espeak-ng speaks at 22,050 Hz; sox converts to what the recorder writes.
    const fs::path spoken = file.parent_path() / (file.filename().string() + ".espeak.wav");
    auto speech = produced(runProgram({*espeak, "-w", spoken.string(), sentence}), spoken, "espeak-ng");
    if (!speech) return std::nullopt;
    auto converted = runProgram({*sox, spoken.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
                                 file.string()});
    fs::remove(spoken);
    return produced(converted, file, "sox");
}

}  // namespace varnoli::test
