#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace varnoli {

class Pasteboard;
struct ClipEntry;

// Puts a history row back on a pasteboard without pasting it and without any alert, and notes the
// write as the program's own so that the watcher does not record it as a new copy.
namespace PasteAction {

struct Failure {
    enum class Kind { filesMissing, imageDataMissing, ephemeralRemote };
    Kind kind;
    std::string name;  // filesMissing: the name of one of the row's files
};

// On the main thread. A text as a string, an image from its stored blob files, files as file URLs.
std::optional<Failure> copyOnlyWithoutAlert(const ClipEntry& row, Pasteboard& pasteboard,
                                            const std::filesystem::path& blobsDir);

}  // namespace PasteAction
}  // namespace varnoli
