/*
 * Turns a history row into pasteboard items according to its kind and hands them over in a single
 * write. Each failure returns before that write, so a refused row leaves the pasteboard as it was,
 * while an image or file row that is only partly available still goes through with what is left.
 */
#include "tebrin/API/PasteAction.h"

#include "Platform/Pasteboard.h"
#include "TebrinAPI/History/BlobName.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/PasteboardWatcher.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace varnoli::PasteAction {
namespace {

namespace fs = std::filesystem;

// The status is taken without following links, so a symbolic link gives nullopt even when its
// target is a regular file. An empty file gives an empty string, which counts as data.
std::optional<std::string> readRegularFile(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

std::optional<Failure> copyOnlyWithoutAlert(const ClipEntry& row, Pasteboard& pasteboard, const fs::path& blobsDir) {
    if (row.ephemeral.value_or(false)) return Failure{Failure::Kind::ephemeralRemote, {}};
    std::vector<PasteboardItem> items;
    if (row.kind == "image") {
        PasteboardItem item;
        if (ContentID::isCID(row.cid)) {
            const fs::path folder = blobsDir / ContentID::shortId(row.cid);
            for (const std::string& type : row.types.value_or(std::vector<std::string>{})) {
                if (!BlobName::isPlain(type)) continue;
                if (auto bytes = readRegularFile(folder / type)) item.dataByType[type] = std::move(*bytes);
            }
        }
        if (item.dataByType.empty()) return Failure{Failure::Kind::imageDataMissing, {}};
        items.push_back(std::move(item));
    } else if (row.kind == "file") {
        std::error_code error;
        // Paths that are gone are dropped: of three files with one deleted, two items are written
        // and the copy succeeds.
        for (const std::string& path : row.filePaths())
            if (fs::exists(path, error)) items.push_back({{{pasteboard_type::fileURL, fileURLOfPath(path)}}});
        if (items.empty()) return Failure{Failure::Kind::filesMissing, row.fileName().value_or("")};
    } else {
        items.push_back({{{pasteboard_type::utf8PlainText, row.text.value_or("")}}});
    }
    pasteboard.write(items);
    PasteboardWatcher::noteOwnWrite(pasteboard, PasteboardWatcher::OwnWrite::copy);
    return std::nullopt;
}

}  // namespace varnoli::PasteAction
