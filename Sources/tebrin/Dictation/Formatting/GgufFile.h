#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace varnoli {

// A GGUF model file as its own header describes it, and the check made before the runtime is given
// one: a regular file, GGUF, and exactly as long as its tensors need. The runtime would otherwise
// hang on a pipe, or spend many seconds paging in a sparse tail before failing or answering.
namespace GgufFile {

// What the header says of the file.
struct Layout {
    uint32_t version = 0;
    int64_t tensorCount = 0;
    int64_t dataStart = 0;       // where the tensor data begins
    int64_t requiredBytes = 0;   // the end of the last tensor's data
    int64_t completeBytes = 0;   // the same with its alignment padding: the size of a whole file
    // The model's shape where its keys state it (0 where they do not, or state more than any model
    // has): what the runtime allocates for a context follows it.
    int64_t layers = 0, width = 0, heads = 0, kvHeads = 0, headWidth = 0, vocabulary = 0;
};

// Why bytes are not the start of a usable GGUF file.
enum class Problem {
    notGguf,     // wrong magic, unsupported version, or a header that contradicts itself
    truncated,   // the header runs past the bytes given
};

// Reads the header from the first bytes of a file. Every count, length, nesting and offset is
// bounded by the bytes given, so hostile input costs no more than its own size.
std::variant<Layout, Problem> readHeader(std::string_view bytes);

// The file check: none when the file at `path` can be handed to the runtime, else the reason for
// the user ("qwen.gguf is 512 MB; a complete one is 1.1 GB"). Never blocks on a pipe or device.
std::optional<std::string> problem(const std::filesystem::path& path);

// The header of the file at `path`; none when it cannot be read or is not a GGUF header.
std::optional<Layout> layoutOf(const std::filesystem::path& path);

}  // namespace GgufFile
}  // namespace varnoli
