#pragma once
#include "Platform/Clock.h"
#include "Platform/ImageCodec.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/History/ClipEntry.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class Pasteboard;

// The image content of a copy: which representations are kept, the image row made from them,
// and the row's blob folder in the blobs folder (one file per representation, named by its type,
// and "thumb.png", whose presence marks the folder complete).
namespace ImageCapture {

// A type identifier and the representation's bytes exactly as the pasteboard gave them.
using Representation = ContentID::Representation;

// The image types kept, best first; nothing else is read from a pasteboard or decoded.
inline constexpr std::array<const char*, 4> imageTypes{"public.png", "public.jpeg", "public.heic", "public.tiff"};
// Larger (or empty) representations are passed over.
inline constexpr int64_t maximumBytes = 104'857'600;
// The thumbnail fits this box and is never enlarged.
inline constexpr PixelSize thumbnailBox{340, 80};

// A pixel size as decoding reports it.
struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// The image representations of the pasteboard's items: each image type once, from the first item
// that offers it with acceptable data; ordered by item, then by imageTypes within an item.
std::vector<Representation> readRepresentations(const Pasteboard& pasteboard);
std::string contentCID(const std::vector<Representation>& representations);
// The image row of a copy of this machine (no source application yet); none for no
// representations.
std::optional<ClipEntry> makeEntry(const std::vector<Representation>& representations,
                                   const Clock& clock = systemClock());

// Writes the blob folder of `shortId` unless it is complete already, and gives the image's pixel
// size. None when a file cannot be written or no representation decodes; the folder is then
// removed (even a complete one, when nothing in it decodes).
std::optional<Size> materialize(const std::vector<Representation>& representations, const std::string& shortId,
                                const std::filesystem::path& blobsDir);
std::optional<Size> materialize(const std::vector<Representation>& representations, const std::string& shortId);
bool isMaterialized(const std::string& shortId, const std::filesystem::path& blobsDir);
bool isMaterialized(const std::string& shortId);

// The first representation of the best type that decodes (within the codec's pixel limit).
std::optional<RgbaImage> decodeImage(const std::vector<Representation>& representations);
Size pixelDimensions(const RgbaImage& image);
// A PNG of the image fitted into thumbnailBox, owner-only at `file`; false when nothing was written.
bool writeThumbnail(const RgbaImage& image, const std::filesystem::path& file);

// The row's thumbnail, kept in memory once loaded; none while "thumb.png" is missing or unreadable
// (then it is tried again on the next call). Safe from any thread.
std::shared_ptr<const RgbaImage> thumbnail(const ClipEntry& row, const std::filesystem::path& blobsDir);
std::shared_ptr<const RgbaImage> thumbnail(const ClipEntry& row);

}  // namespace ImageCapture
}  // namespace varnoli
