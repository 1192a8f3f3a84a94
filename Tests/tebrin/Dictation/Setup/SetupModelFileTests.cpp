// A model file the user brings to the setup assistant: what is taken, and the reason a file is not.
#include "tebrin/Dictation/Setup/SetupModelFile.h"

#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/SettingsTestDomain.h"
#include "Support/WhisperFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Kind = SetupModelFile::Kind;

// A file that starts with these bytes and is `size` long (sparse beyond them).
void makeFile(const fs::path& path, const std::string& head, uintmax_t size) {
    test::writeFile(path, head);
    fs::resize_file(path, std::max<uintmax_t>(size, head.size()));
}

std::string ggml() { return std::string("lmgg", 4); }
// An empty GGUF model: version 3, no tensors, no keys.
std::string gguf() { return std::string("GGUF\3\0\0\0", 8) + std::string(16, '\0'); }

TEST(SetupModelFile, TakesAUsableFileAndSaysWhyItRefusesAnother) {
    test::SettingsTestDomain domain;
    test::ScopedEnv language("LANGUAGE", "en");
    const fs::path dir = domain.dir() / "files";
    fs::create_directories(dir / "ggml-medium.bin");
    ASSERT_TRUE(test::writeWhisperTestModel(dir / "ggml-base.bin"));
    makeFile(dir / "ggml-small.bin", ggml(), 148'000'000);
    makeFile(dir / "ggml-large-v3-turbo.bin", ggml(), 1'624'555'275);
    makeFile(dir / "notes.bin", "hello, world", 100);
    makeFile(dir / "empty.bin", "", 0);
    makeFile(dir / "mine.gguf", gguf(), 24);
    makeFile(dir / "qwen2.5-1.5b-instruct-q4_k_m.gguf", "", 10'000'000'000);  // sparse, no header
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.gguf").c_str(), 0600), 0);
    fs::create_symlink(dir / "ggml-base.bin", dir / "link.bin");

    struct Case {
        const char* file;
        Kind kind;
        std::string refusal;  // empty: taken
    } const cases[] = {
        {"ggml-base.bin", Kind::whisper, ""},  // a model of its own name, whatever its size
        {"link.bin", Kind::whisper, ""},
        // A download's full size with nothing of a model in it is damaged, found when it is chosen.
        {"ggml-large-v3-turbo.bin", Kind::whisper,
         "ggml-large-v3-turbo.bin is damaged: its header, vocabulary or weights do not fit a whisper model."},
        {"ggml-small.bin", Kind::whisper, "ggml-small.bin is 148 MB; a complete one is about 488 MB."},
        {"pipe.bin", Kind::whisper, "pipe.bin is not a regular file."},
        {"ggml-medium.bin", Kind::whisper, "ggml-medium.bin is not a regular file."},
        {"notes.bin", Kind::whisper, "notes.bin is not a whisper model file (ggml)."},
        {"empty.bin", Kind::whisper, "empty.bin is not a whisper model file (ggml)."},
        {"mine.gguf", Kind::whisper, "mine.gguf is not a whisper model file (ggml)."},
        {"gone.bin", Kind::whisper, "gone.bin cannot be read: No such file or directory"},
        {"mine.gguf", Kind::languageModel, ""},
        {"ggml-base.bin", Kind::languageModel, "ggml-base.bin is not a GGUF model file."},
        {"pipe.gguf", Kind::languageModel, "pipe.gguf is not a regular file."},
        {"qwen2.5-1.5b-instruct-q4_k_m.gguf", Kind::languageModel, "qwen2.5-1.5b-instruct-q4_k_m.gguf is not a GGUF model file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<std::string> refusal = SetupModelFile::refusal(dir / c.file, c.kind);
        EXPECT_EQ(refusal.value_or(""), c.refusal);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
