#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// 8 bits per sample, red, green, blue and straight (not premultiplied) alpha; rows top to bottom,
// width * 4 bytes each, no padding.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Reading and writing the image formats that copies carry: PNG, JPEG and TIFF, and HEIC where the
// installed image plugins can read it. Other formats are never decoded, whatever the data claims.
// Every function may be called from any thread (linux/QtImageCodec.cpp).
namespace image_codec {

// Decoding refuses images above this many pixels, judged from the header before any pixel is
// read, so that a crafted header cannot make us allocate gigabytes.
inline constexpr int64_t maximumPixels = 100'000'000;

enum class DecodeStatus { decoded, unsupported, tooLarge, failed };

struct Decoded {
    DecodeStatus status = DecodeStatus::failed;
    RgbaImage image;  // when decoded
};

// The pixel size the image's header states, read without decoding; none when the data is no image
// of a supported format or its header cannot be read.
std::optional<PixelSize> pixelSize(std::string_view data);

// Whether data of this type identifier ("public.png", "public.jpeg", "public.tiff", "public.heic")
// can be decoded here.
bool canDecode(const std::string& type);

// The format is recognised from the data itself. unsupported: not one of the formats above (or
// HEIC without a plugin); tooLarge: over maximumPixels; failed: damaged or unreadable.
Decoded decode(std::string_view data);

// The size that fits the box keeping the aspect, never enlarged: scale = min(box.width / width,
// box.height / height, 1), each side floor(side * scale) and at least 1. An empty size stays empty.
PixelSize fittedSize(PixelSize size, PixelSize box);

// The image scaled smoothly to fittedSize(); an image that already fits comes back unchanged.
RgbaImage scaledToFit(const RgbaImage& image, PixelSize box);

// PNG of 8 bits per sample and 4 samples per pixel, with nothing beside the pixels but their
// density (72 dots per inch, so that its size in points is its size in pixels). None for an empty
// or inconsistent image.
std::optional<std::string> encodePNG(const RgbaImage& image);

}  // namespace image_codec
}  // namespace varnoli
