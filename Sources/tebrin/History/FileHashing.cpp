/*
 * Turns a list of paths into one history row. makeFileEntry() checks each path, collects one
 * element and one digest for each it can use, and builds the row from both lists once the paths
 * are done. folderDigest() supplies the digest where a folder has no bytes to hash.
 */
#include "tebrin/History/FileHashing.h"

#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Characters.h"
#include "tebrin/History/MachineIdentity.h"

#include <sys/stat.h>

namespace varnoli::FileHashing {
std::string folderDigest(const std::string& path) {
    return ContentID::of("folder", path).substr(ContentID::prefix.size());
}

std::optional<ClipEntry> makeFileEntry(const std::vector<std::string>& paths, const Clock& clock) {
    std::vector<ClipEntry::FileElement> elements;
    std::vector<std::string> digests;
    std::string firstCid;
    int64_t size = 0;
    for (const std::string& path : paths) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) continue;  // nothing there (or a dangling link)
        ClipEntry::FileElement element{Characters::lastPathComponent(path), std::nullopt, std::nullopt, path};
        std::string cid;
        if (S_ISDIR(status.st_mode)) {
            digests.push_back(folderDigest(path));
            cid = std::string(ContentID::prefix) + digests.back();
        } else {
            auto scan = ContentID::scanFile(path);  // none for pipes, devices and unreadable files
            // Leaving before anything is added keeps `digests` and `elements` in step, one digest
            // for each element.
            if (!scan) continue;
            element.bytes = scan->bytes;
            element.sha256 = scan->sha256;
            size += scan->bytes;
            digests.push_back(scan->sha256);
            cid = scan->cid;
        }
        // Must run before the push below, as the empty list marks the first kept element. If the
        // first of two paths is missing, the row takes the second one's cid.
        if (elements.empty()) firstCid = cid;
        elements.push_back(std::move(element));
    }
    if (elements.empty()) return std::nullopt;

    ClipEntry row;
    row.kind = std::string(ContentID::kindFile);
    row.tsms = static_cast<int64_t>(clock.now() * 1000.0);
    row.cid = elements.size() == 1 ? firstCid : *ContentID::files(digests);
    row.owner = MachineIdentity::owner();
    // Folders add nothing to the sum, so a row of folders alone has the size 0.
    row.size = size;
    row.files = std::move(elements);
    row.uid = newUUID();
    return row;
}

}  // namespace varnoli::FileHashing
