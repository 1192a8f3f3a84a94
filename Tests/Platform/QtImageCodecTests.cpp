/*
 * Exercises image_codec on images built in memory: reading sizes, decoding, encoding PNG, fitting
 * and scaling. Hand-assembled PNG chunks give headers whose claimed size no pixel data backs,
 * while Qt's own writer supplies real files in several formats. Raw images hold four bytes per
 * pixel, red, green, blue and alpha, row after row without padding, and the size checks and index
 * arithmetic rely on that. The tests share helper functions but no state, so they can run in any
 * order.
 */
#include "Platform/ImageCodec.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using image_codec::DecodeStatus;

// The checksum that ends every PNG chunk, computed bit by bit. The term 0u - (crc & 1u) is all
// ones when the low bit is set and zero otherwise, so the constant is mixed in without a branch.
// Empty input gives 0.
uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores numbers with the highest byte first: 300 becomes 00 00 01 2c.
std::string bigEndian(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The length counts the body alone, while the checksum covers type and body. An empty body still
// makes a chunk of 12 bytes.
std::string chunk(const std::string& type, const std::string& body) {
    return bigEndian(uint32_t(body.size())) + type + body + bigEndian(crc32(type + body));
}

// A crafted PNG: a well-formed header that claims any size, and image data that holds no pixels.
std::string pngClaiming(uint32_t width, uint32_t height) {
    // The explicit length 5 is needed because the literal holds zero bytes, at which a plain C
    // string would end. With the two sizes the header comes to 13 bytes.
    std::string header = bigEndian(width) + bigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    std::string emptyDeflate("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", emptyDeflate) + chunk("IEND", "");
}

std::vector<std::string> chunkTypes(const std::string& png) {
    std::vector<std::string> types;
    // Starts behind the 8-byte signature. The condition keeps the reads of length and type inside
    // the string.
    for (size_t at = 8; at + 8 <= png.size();) {
        // The step through uint8_t matters where char is signed: a byte above 127 would otherwise
        // extend its sign into the higher bits.
        uint32_t length = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                          uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
        types.push_back(png.substr(at + 4, 4));
        // Length, type and checksum take 4 bytes each, besides the body: from IHDR at 8 with its
        // 13 bytes, the next chunk is at 33.
        at += 12 + length;
    }
    return types;
}

// Column 0 is fully transparent yet keeps a colour, for example {0, 60, 200, 0} at x 0, y 1, so a
// codec that multiplies colours by alpha on the way would lose it. The values fit a byte up to 7
// columns and 5 rows; larger images would wrap.
RgbaImage sampleImage(int width, int height) {
    RgbaImage image{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.insert(image.pixels.end(), {uint8_t(x * 40), uint8_t(y * 60), uint8_t(200), uint8_t(x == 0 ? 0 : 255 - y * 50)});
    return image;
}

// One flat colour, so that lossy JPEG stays close to it. A failed write is reported with EXPECT,
// since ASSERT cannot be used in a function that returns a value.
std::string encodedWithQt(const char* format, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, format).write(image)) << format;
    return bytes.toStdString();
}

TEST(ImageCodec, HeaderSizeIsReadWithoutDecoding) {
    std::string header = pngClaiming(300, 200);
    EXPECT_EQ(image_codec::pixelSize(header), (PixelSize{300, 200}));
    EXPECT_EQ(image_codec::decode(header).status, DecodeStatus::failed);  // there are no pixels to decode
    EXPECT_EQ(image_codec::pixelSize(encodedWithQt("jpeg", 41, 17)), (PixelSize{41, 17}));
    EXPECT_EQ(image_codec::pixelSize(encodedWithQt("tiff", 23, 45)), (PixelSize{23, 45}));
    EXPECT_EQ(image_codec::pixelSize("not an image"), std::nullopt);
    EXPECT_EQ(image_codec::pixelSize(""), std::nullopt);
}

TEST(ImageCodec, ImagesBeyondThePixelLimitAreRefusedFromTheHeader) {
    // 100,000 x 100,000 would need 40 GB; the header alone decides.
    EXPECT_EQ(image_codec::decode(pngClaiming(100'000, 100'000)).status, DecodeStatus::tooLarge);
    // The limit concerns the number of pixels, not the length of a side: 10,001 x 10,000 is
    // 100,010,000 and refused, while the next case is far wider but has only 1,000,000.
    EXPECT_EQ(image_codec::decode(pngClaiming(10'001, 10'000)).status, DecodeStatus::tooLarge);
    EXPECT_EQ(image_codec::decode(pngClaiming(1'000'000, 1)).status, DecodeStatus::failed);  // within, but empty
}

TEST(ImageCodec, PNGRoundTripKeepsEveryPixelAndAddsNothing) {
    RgbaImage image = sampleImage(5, 4);
    auto png = image_codec::encodePNG(image);
    // The dereferences below need a value. Offset 24 in the next check is the signature (8), the
    // length and type of IHDR (8) and the width and height (8).
    ASSERT_TRUE(png);
    // 8 bits per sample, colour type 6: red, green, blue and alpha.
    EXPECT_EQ(png->substr(24, 2), std::string("\x08\x06", 2));
    EXPECT_EQ(chunkTypes(*png), (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
    // pHYs: 2835 dots per metre both ways, so that points equal pixels.
    EXPECT_EQ(png->substr(png->find("pHYs") + 4, 9), bigEndian(2835) + bigEndian(2835) + "\x01");

    auto decoded = image_codec::decode(*png);
    ASSERT_EQ(decoded.status, DecodeStatus::decoded);
    EXPECT_EQ(decoded.image.width, 5);
    EXPECT_EQ(decoded.image.height, 4);
    EXPECT_EQ(decoded.image.pixels, image.pixels);  // straight alpha, transparent colours kept

    EXPECT_EQ(image_codec::encodePNG(RgbaImage{}), std::nullopt);
    // 2 x 2 pixels need 16 bytes; one byte short must be refused rather than read past the end.
    EXPECT_EQ(image_codec::encodePNG(RgbaImage{2, 2, std::vector<uint8_t>(15)}), std::nullopt);
}

TEST(ImageCodec, DecodesJPEGAndTIFFButNoOtherFormat) {
    for (const char* format : {"jpeg", "tiff"}) {
        auto decoded = image_codec::decode(encodedWithQt(format, 12, 7));
        ASSERT_EQ(decoded.status, DecodeStatus::decoded) << format;
        EXPECT_EQ(decoded.image.width, 12);
        EXPECT_EQ(decoded.image.height, 7);
        ASSERT_EQ(decoded.image.pixels.size(), 12u * 7u * 4u);
        EXPECT_NEAR(decoded.image.pixels[1], 200, 8) << format;  // green, give or take JPEG
        EXPECT_EQ(decoded.image.pixels[3], 255) << format;
    }
    EXPECT_TRUE(image_codec::canDecode("public.png"));
    EXPECT_TRUE(image_codec::canDecode("public.jpeg"));
    EXPECT_TRUE(image_codec::canDecode("public.tiff"));
    EXPECT_FALSE(image_codec::canDecode("com.compuserve.gif"));

    // Formats that Qt reads are still not ours to decode.
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x01\x00"
                          "\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                          43);
    for (const std::string& other : {gif, encodedWithQt("bmp", 4, 4), encodedWithQt("ppm", 4, 4)}) {
        // Shows that Qt itself can read these bytes, so the refusal that follows is the codec's
        // own choice and not a missing format plugin.
        ASSERT_FALSE(QImage::fromData(QByteArray(other.data(), qsizetype(other.size()))).isNull());
        EXPECT_EQ(image_codec::decode(other).status, DecodeStatus::unsupported) << other.substr(0, 3);
    }
    EXPECT_EQ(image_codec::decode("plain text").status, DecodeStatus::unsupported);
    std::string damaged = encodedWithQt("png", 8, 8);
    // The first half still begins with the PNG signature, so the format is recognised and the
    // result is failed, not unsupported.
    damaged.resize(damaged.size() / 2);
    EXPECT_EQ(image_codec::decode(damaged).status, DecodeStatus::failed);
}

TEST(ImageCodec, HEICIsDecodedOnlyWithAPlugin) {
    const auto formats = QImageReader::supportedImageFormats();
    bool plugin = formats.contains("heic") || formats.contains("heif");
    // Checked in both situations; only the decoding below depends on the plugin being absent.
    EXPECT_EQ(image_codec::canDecode("public.heic"), plugin);
    if (plugin) GTEST_SKIP() << "a HEIC plugin is installed";
    // The leading size 0x18 is 24, the whole string: 4 bytes of size, 8 of "ftypheic" and 12
    // zeros.
    std::string heic = std::string("\0\0\0\x18", 4) + "ftypheic" + std::string(12, '\0');
    EXPECT_EQ(image_codec::decode(heic).status, DecodeStatus::unsupported);
}

TEST(ImageCodec, FittedSizeNeverEnlargesAndKeepsAtLeastOnePixel) {
    struct Case {
        PixelSize size, box, expected;
    };
    // The smaller of the two ratios decides: 3400 x 400 in 340 x 80 gives 0.1 and 0.2, hence 340 x
    // 40. For 1000 x 1 the height would be 0.34 and is raised to 1. An empty size stays empty
    // instead of gaining a pixel.
    const Case cases[] = {
        {{3400, 400}, {340, 80}, {340, 40}},    {{100, 800}, {340, 80}, {10, 80}},
        {{200, 50}, {340, 80}, {200, 50}},      {{1000, 1}, {340, 80}, {340, 1}},
        {{4000, 1000}, {2000, 2000}, {2000, 500}}, {{2000, 2000}, {2000, 2000}, {2000, 2000}},
        {{1, 5000}, {2000, 2000}, {1, 2000}},   {{0, 10}, {340, 80}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image_codec::fittedSize(c.size, c.box), c.expected) << c.size.width << "x" << c.size.height;
}

TEST(ImageCodec, ScalingMixesColoursWithoutTransparentOnesBleedingIn) {
    // Left half opaque red, right half fully transparent green.
    RgbaImage image{40, 10, {}};
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            auto pixel = x < 20 ? std::array<uint8_t, 4>{255, 0, 0, 255} : std::array<uint8_t, 4>{0, 255, 0, 0};
            image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
        }
    // Width sets the factor, 10 / 40, so the height of 2.5 is expected as 2.
    RgbaImage scaled = image_codec::scaledToFit(image, {10, 10});
    ASSERT_EQ(scaled.width, 10);
    ASSERT_EQ(scaled.height, 2);
    ASSERT_EQ(scaled.pixels.size(), 10u * 2u * 4u);
    for (size_t i = 0; i < scaled.pixels.size(); i += 4) {
        // A fully transparent pixel shows no colour, so its colour bytes are not judged.
        if (scaled.pixels[i + 3] == 0) continue;
        // Averaging colours without weighting them by alpha would turn an even mix of red and
        // transparent green into about 128 each, failing both checks.
        EXPECT_GT(scaled.pixels[i], 200) << "pixel " << i / 4;
        EXPECT_LT(scaled.pixels[i + 1], 40) << "pixel " << i / 4;
    }
    EXPECT_EQ(scaled.pixels[3], 255);                       // far left: opaque
    EXPECT_EQ(scaled.pixels[scaled.pixels.size() - 1], 0);  // far right: transparent

    RgbaImage small = sampleImage(3, 3);
    // The image already fits, so its bytes must come back untouched, including the colours under
    // its transparent column.
    EXPECT_EQ(image_codec::scaledToFit(small, {340, 80}).pixels, small.pixels);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
