#pragma once
#include "Platform/ImageCodec.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace varnoli {

struct ClipEntry;

// What the preview pane shows of a row, apart from the widgets that show it.
namespace PreviewContent {

// The box a decoded image is brought down to before it is shown; the pane is far smaller.
inline constexpr PixelSize displayBox{2048, 2048};

// "3 / 12  " and the row's label: a favourite's name, else its content, at most 80 characters.
std::string header(const ClipEntry& row, int position, int total);

// The lines under a single file's icon: the path (or the file's name, or "unnamed"), the size, and
// the missing-file note when it is gone.
std::string singleFileText(const ClipEntry& row, bool exists);
// The text of a row of several files: the count and size, every path (a missing one behind a
// warning sign) and, when any is missing, the note about missing files.
std::string manyFilesText(const ClipEntry& row, const std::function<bool(const std::string&)>& exists);

// The first of the row's stored representations, in the order of its types, that decodes as an
// image, brought down to displayBox. Only plain files directly in the row's blob folder are read
// (no link, no pipe, nothing above the capture's byte limit), and an image whose header states more
// pixels than the capture path decodes is passed over before any pixel is read. Any thread.
std::optional<RgbaImage> loadImage(const ClipEntry& row, const std::filesystem::path& blobsDir);

}  // namespace PreviewContent
}  // namespace varnoli
