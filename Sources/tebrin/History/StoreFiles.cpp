/*
 * Normalises paths by their text alone and reads files either whole, up to a limit, or a chunk at
 * a time against expected pieces. The path helpers do not ask the disk, so isDirectlyIn compares
 * spellings after standardized has run on both sides. holdsExactly works through one 64 KB chunk
 * at a time and ends with its descriptor either handed to the caller or closed.
 */
#include "tebrin/History/StoreFiles.h"

#include "Platform/BoundedFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::StoreFiles {
namespace fs = std::filesystem;

fs::path standardized(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // A trailing separator survives the normalising as an empty last component: "/a/b/" has no
    // filename and becomes "/a/b". The root has none either and stays as it is.
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

bool isDirectlyIn(const fs::path& file, const fs::path& folder) {
    return standardized(file).parent_path() == standardized(folder);
}

std::optional<std::string> read(const fs::path& path, int64_t limit) {
    BoundedFile::Contents contents = BoundedFile::read(path, limit);
    if (!contents.ok()) return std::nullopt;
    // A plain return would copy a member of a local, so the move spares a second copy of the
    // bytes.
    return std::move(contents.bytes);
}

bool holdsExactly(const fs::path& path, const std::function<std::optional<std::string_view>()>& next, int* kept) {
    // A link in the file's place never matches: what it points to is not compared.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat status{};
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; what is not a regular
    // file is then turned away here, before a read.
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    char chunk[65536];
    size_t filled = 0, used = 0;
    // The next bytes of the file: none at its end or when it cannot be read.
    auto more = [&] {
        ssize_t n;
        do n = ::read(fd, chunk, sizeof chunk);
        while (n < 0 && errno == EINTR);
        filled = n > 0 ? size_t(n) : 0;
        used = 0;
        return n > 0;
    };
    while (same) {
        std::optional<std::string_view> piece = next();
        if (!piece) {
            // The pieces are used up, so the chunk must be too, and no further bytes may come from
            // the file.
            same = used == filled && !more();
            break;
        }
        while (same && !piece->empty()) {
            if (used == filled && !more()) {
                same = false;
                break;
            }
            // Pieces and chunks need not line up: with 10 bytes of a piece left and 4 in the
            // chunk, 4 are compared and the other 6 wait for the next chunk.
            size_t n = std::min(piece->size(), filled - used);
            same = piece->compare(0, n, std::string_view(chunk + used, n)) == 0;
            used += n;
            piece->remove_prefix(n);
        }
    }
    // The descriptor kept has been read through, so its offset no longer stands at the start.
    if (same && kept) *kept = fd;
    else ::close(fd);
    return same;
}

}  // namespace varnoli::StoreFiles
