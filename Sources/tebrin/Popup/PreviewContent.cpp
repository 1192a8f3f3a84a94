/*
 * Builds the texts and the image of a preview from one row and the few facts the caller passes in;
 * nothing is kept between calls. The two file texts take the answer to whether a file exists from
 * the caller. The image loader goes to the blob folder itself and narrows its candidates in steps
 * of rising cost: name, file kind, byte size, stated pixel size, and only then a full decode.
 */
#include "tebrin/Popup/PreviewContent.h"

#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/History/StoreFiles.h"
#include "tebrin/Popup/PopupList.h"

#include <sys/stat.h>

namespace varnoli::PreviewContent {
namespace fs = std::filesystem;
using L10n::localized;

std::string header(const ClipEntry& row, int position, int total) {
    std::string label = row.pin && row.pin->displayName && !row.pin->displayName->empty()
                            ? ClipEntry::oneLine(*row.pin->displayName, 80)
                            : PopupList::contentLabel(row, 80);
    return std::to_string(position) + " / " + std::to_string(total) + "  " + label;
}

std::string singleFileText(const ClipEntry& row, bool exists) {
    auto paths = row.filePaths();
    std::string first = !paths.empty() ? paths.front() : row.fileName().value_or(localized("entry.unnamed"));
    std::string text = first + "\n" + ClipEntry::formatSize(row.size.value_or(0));
    if (!exists) text += "\n" + localized("popup.preview.fileMissing");
    return text;
}

std::string manyFilesText(const ClipEntry& row, const std::function<bool(const std::string&)>& exists) {
    auto paths = row.filePaths();
    std::string text = localized("entry.files.count", {int64_t(paths.size())}) + "  " +
                       ClipEntry::formatSize(row.size.value_or(0));
    bool anyMissing = false;
    for (const auto& path : paths) {
        // Asked outside the || below, so that every path is checked and marked even after one was
        // found missing.
        bool there = exists(path);
        anyMissing = anyMissing || !there;
        text += "\n" + (there ? std::string() : std::string("\u26a0\ufe0e ")) + path;
    }
    if (anyMissing) text += "\n\n" + localized("popup.preview.filesMissing");
    return text;
}

namespace {

// A type name that names a file of the blob folder and nothing beside it.
bool plainName(const std::string& type) {
    // The name becomes the last part of a path: "..", or a name with a slash, would lead out of
    // the row's folder, and a NUL would end the path early in lstat.
    return !type.empty() && type.front() != '.' && type.find('/') == std::string::npos && type.find('\0') == std::string::npos;
}

std::optional<std::string> readRepresentation(const fs::path& file) {
    struct stat info{};
    // lstat describes a link itself, not its target, so a link fails S_ISREG just as a folder or a
    // pipe does.
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_size <= 0 || info.st_size > ImageCapture::maximumBytes) return std::nullopt;
    return StoreFiles::read(file, ImageCapture::maximumBytes);
}

}  // namespace

std::optional<RgbaImage> loadImage(const ClipEntry& row, const fs::path& blobsDir) {
    const std::string shortId = ContentID::shortId(row.cid);
    // The short id names the folder, so it is checked before it is joined to blobsDir.
    if (!ContentID::isShortId(shortId) || !row.types) return std::nullopt;
    const fs::path folder = blobsDir / shortId;
    for (const std::string& type : *row.types) {
        if (!plainName(type) || !image_codec::canDecode(type)) continue;
        auto data = readRepresentation(folder / type);
        if (!data) continue;
        auto size = image_codec::pixelSize(*data);
        // Widened to 64 bits before multiplying: 65536 x 65536 is 4294967296, more than a 32-bit
        // product can hold.
        if (!size || size->width <= 0 || size->height <= 0 ||
            int64_t(size->width) * int64_t(size->height) > image_codec::maximumPixels)
            continue;
        auto decoded = image_codec::decode(*data);
        // A failed decode does not end the search; the next type gets its turn.
        if (decoded.status != image_codec::DecodeStatus::decoded) continue;
        return image_codec::scaledToFit(decoded.image, displayBox);
    }
    return std::nullopt;
}

}  // namespace varnoli::PreviewContent
