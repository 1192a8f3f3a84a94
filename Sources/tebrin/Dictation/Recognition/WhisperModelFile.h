#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace varnoli {

// A whisper model file in whisper.cpp's ggml format, checked before any loader sees it: the header,
// the mel filters, the vocabulary and every tensor record must lie within the file and within what
// the format allows. whisper.cpp's loader trusts every count and length it reads: a vocabulary of
// random bytes made it ask for gigabytes, and a header that lies about the model's shape makes it
// allocate the weights before it reads one of them. What passes here costs the loader about the
// file's own size.
namespace WhisperModelFile {

// What the header says of the model.
struct Layout {
    int32_t vocabulary = 0;  // tokens the decoder knows
    int32_t audioContext = 0, audioState = 0, audioHeads = 0, audioLayers = 0;
    int32_t textContext = 0, textState = 0, textHeads = 0, textLayers = 0;
    int32_t mels = 0;
    int32_t ftype = 0;         // the weights' type, with the quantization version in its thousands
    int32_t tokens = 0;        // vocabulary entries the file lists
    int64_t tensorCount = 0;   // the weight tensors the shape has, each one record in the file
    int64_t tensorBytes = 0;   // their data: what the loader allocates before it reads them
};

// Why bytes are not a usable whisper model.
enum class Problem {
    notWhisper,  // another format
    damaged,     // whisper's format, with a count, a length or a size the file or the format cannot hold
    unreadable,  // a read failed (a disk's or a share's error): no verdict on the content
};

struct Refusal {
    Problem problem = Problem::damaged;
    std::string detail;  // what exactly, for the log: "vocabulary entry 120 runs past the end of the file"
};

// Reads `count` bytes at `offset` into `into`; false when they cannot be read (errno says why, 0
// for a file that ended early).
using ReadAt = std::function<bool(int64_t offset, char* into, size_t count)>;

// Checks a model of `fileBytes` bytes read through `read`. Every read lies within the file, and the
// work is bounded by the file's size.
std::variant<Layout, Refusal> check(int64_t fileBytes, const ReadAt& read);
// The same over bytes in memory.
std::variant<Layout, Refusal> check(std::string_view bytes);

// The file check: none when the file at `path` may be loaded; else why not, for the user ("ggml-
// small.bin is damaged: ...") and for the log. Never blocks on a pipe or a device. A verdict on the
// content is kept for the file as it stands; a read that failed is said as such and tried again at
// the next check.
struct FileRefusal {
    std::string forUser;
    std::string detail;
};
std::optional<FileRefusal> refusal(const std::filesystem::path& path);

// The shape the header of the file at `path` states, within the bounds the check holds it to; none
// when it cannot be read or is out of them. Reads the header alone.
std::optional<Layout> shapeOf(const std::filesystem::path& path);

}  // namespace WhisperModelFile
}  // namespace varnoli
