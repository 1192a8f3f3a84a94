/*
 * Turns the images on a pasteboard into a history row and a blob folder, and loads thumbnails back
 * for display. readRepresentations picks the data, makeEntry builds the row from it, and
 * materialize writes the folder under a short identifier. The representations are written first
 * and the thumbnail only after one of them has decoded, because isMaterialized takes the
 * thumbnail's presence as the sign of a complete folder. Loaded thumbnails are shared through a
 * cache guarded by a mutex.
 */
#include "tebrin/History/ImageCapture.h"

#include "Platform/Pasteboard.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/History/BlobName.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/MachineIdentity.h"
#include "tebrin/History/StoreFiles.h"

#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace varnoli::ImageCapture {
namespace fs = std::filesystem;

namespace {

bool acceptable(const std::string& data) { return !data.empty() && int64_t(data.size()) <= maximumBytes; }

void removeFolder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Every file of the folder, the thumbnail last; false (logged, folder removed) at the first failure.
// Type names become file names, so only plain ones may.
bool writeFolder(const std::vector<Representation>& representations, const fs::path& folder, const std::string& shortId) {
    try {
        PrivateFiles::createDirectory(folder);
        for (const auto& [type, data] : representations) {
            // Throwing here leads to the same cleanup as a failed write, so files already written
            // for earlier types are removed as well.
            if (!BlobName::isPlain(type)) throw std::runtime_error("not a plain type name");
            PrivateFiles::write(data, folder / type, PrivateFiles::WriteOptions::inPlace);
        }
        return true;
    } catch (const std::exception& error) {
        appLog().log(LogLevel::error, "failed to write image blob " + shortId + ": " + describe(error));
        removeFolder(folder);
        return false;
    }
}

// Guards thumbnailCache, which is keyed by short identifier.
std::mutex cacheMutex;
std::map<std::string, std::shared_ptr<const RgbaImage>> thumbnailCache;

}  // namespace

std::vector<Representation> readRepresentations(const Pasteboard& pasteboard) {
    std::vector<Representation> representations;
    std::set<std::string> taken;
    for (const PasteboardItem& item : pasteboard.items()) {
        for (const char* type : imageTypes) {
            // A type counts as taken only once acceptable data was found, so an empty one in the
            // first item can still come from a later item. If item one offers JPEG and item two
            // JPEG and PNG, the result is JPEG from one, then PNG from two.
            if (taken.contains(type)) continue;
            auto data = item.dataByType.find(type);
            if (data == item.dataByType.end() || !acceptable(data->second)) continue;
            representations.emplace_back(type, data->second);
            taken.insert(type);
        }
    }
    return representations;
}

std::string contentCID(const std::vector<Representation>& representations) { return ContentID::image(representations); }

std::optional<ClipEntry> makeEntry(const std::vector<Representation>& representations, const Clock& clock) {
    if (representations.empty()) return std::nullopt;
    ClipEntry row;
    row.kind = std::string(ContentID::kindImage);
    // The clock gives seconds; the fraction of a millisecond is cut off, so 12.3456 becomes 12345.
    row.tsms = int64_t(std::trunc(clock.now() * 1000.0));
    row.cid = contentCID(representations);
    row.owner = MachineIdentity::owner();
    int64_t size = 0;
    std::vector<std::string> types;
    for (const auto& [type, data] : representations) {
        size += int64_t(data.size());
        types.push_back(type);
    }
    row.size = size;
    row.types = std::move(types);
    row.uid = newUUID();
    return row;
}

std::optional<Size> materialize(const std::vector<Representation>& representations, const std::string& shortId,
                                const fs::path& blobsDir) {
    // Checked before the path is built, since that folder may be removed with all its contents
    // further down.
    if (!BlobName::isPlain(shortId)) {
        appLog().log(LogLevel::error, "failed to write image blob " + shortId);
        return std::nullopt;
    }
    const fs::path folder = blobsDir / shortId;
    // A folder left without its thumbnail, as after an interrupted run, counts as incomplete and
    // is written again.
    if (!isMaterialized(shortId, blobsDir) && !writeFolder(representations, folder, shortId)) return std::nullopt;

    // Decoded even if the folder is complete, because the pixel size is returned from the image
    // and not read from disk.
    auto image = decodeImage(representations);
    if (!image) {
        appLog().log(LogLevel::error, "failed to decode image copy, not recording");
        removeFolder(folder);
        return std::nullopt;
    }
    Size size = pixelDimensions(*image);
    if (!isMaterialized(shortId, blobsDir)) writeThumbnail(*image, folder / BlobName::thumbnail);
    return size;
}

std::optional<Size> materialize(const std::vector<Representation>& representations, const std::string& shortId) {
    return materialize(representations, shortId, Paths::blobsDir());
}

bool isMaterialized(const std::string& shortId, const fs::path& blobsDir) {
    std::error_code error;
    return BlobName::isPlain(shortId) && fs::exists(blobsDir / shortId / BlobName::thumbnail, error);
}

bool isMaterialized(const std::string& shortId) { return isMaterialized(shortId, Paths::blobsDir()); }

std::optional<RgbaImage> decodeImage(const std::vector<Representation>& representations) {
    // The outer loop follows imageTypes, so the best type is tried first wherever it stands in the
    // list. If the PNG fails to decode, the break leaves only the inner loop and the JPEG is next.
    for (const char* type : imageTypes) {
        for (const auto& [candidate, data] : representations) {
            if (candidate != type) continue;
            auto decoded = image_codec::decode(data);  // refuses oversized images from their header
            if (decoded.status == image_codec::DecodeStatus::decoded) return std::move(decoded.image);
            break;  // only the first representation of a type is tried
        }
    }
    return std::nullopt;
}

Size pixelDimensions(const RgbaImage& image) { return {double(image.width), double(image.height)}; }

bool writeThumbnail(const RgbaImage& image, const fs::path& file) {
    // An image without area has nothing to scale or encode.
    if (image.width <= 0 || image.height <= 0) return false;
    auto png = image_codec::encodePNG(image_codec::scaledToFit(image, thumbnailBox));
    if (!png) return false;
    try {
        PrivateFiles::write(*png, file, PrivateFiles::WriteOptions::inPlace);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::shared_ptr<const RgbaImage> thumbnail(const ClipEntry& row, const fs::path& blobsDir) {
    const std::string shortId = ContentID::shortId(row.cid);
    {
        // The lock covers only the lookup, so reading and decoding a file does not hold up other
        // threads.
        std::lock_guard lock(cacheMutex);
        if (auto cached = thumbnailCache.find(shortId); cached != thumbnailCache.end()) return cached->second;
    }
    if (!BlobName::isPlain(shortId)) return nullptr;
    auto bytes = StoreFiles::read(blobsDir / shortId / BlobName::thumbnail, maximumBytes);
    if (!bytes) return nullptr;
    auto decoded = image_codec::decode(*bytes);
    if (decoded.status != image_codec::DecodeStatus::decoded) return nullptr;
    auto image = std::make_shared<const RgbaImage>(std::move(decoded.image));
    std::lock_guard lock(cacheMutex);
    // Two threads may have loaded the same thumbnail meanwhile. emplace keeps the one already
    // there, so both callers end up with the same image.
    return thumbnailCache.emplace(shortId, std::move(image)).first->second;
}

std::shared_ptr<const RgbaImage> thumbnail(const ClipEntry& row) { return thumbnail(row, Paths::blobsDir()); }

}  // namespace varnoli::ImageCapture
