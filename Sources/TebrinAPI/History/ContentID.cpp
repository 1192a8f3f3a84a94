#include "TebrinAPI/History/ContentID.h"

#include "TebrinAPI/Foundations/Libcrypto.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::ContentID {
namespace {

constexpr size_t chunkSize = 1 << 20;

using libcrypto::Sha256;

void feedPreimagePrefix(Sha256& hash, std::string_view kind) {
    hash.update(kind);
    hash.update(std::string_view("\0", 1));
}

std::string identifier(Sha256& hash) { return std::string(prefix) + hash.hexDigest(); }

bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string of(std::string_view kind, std::string_view canonicalBytes) {
    Sha256 hash;
    feedPreimagePrefix(hash, kind);
    hash.update(canonicalBytes);
    return identifier(hash);
}

std::string text(std::string_view text) { return of(kindText, text); }

std::optional<std::string> files(const std::vector<std::string>& digests) {
    if (digests.empty()) return std::nullopt;
    Sha256 hash;
    feedPreimagePrefix(hash, kindFile);
    for (size_t i = 0; i < digests.size(); ++i) {
        if (i > 0) hash.update("\n");
        hash.update(digests[i]);
    }
    return identifier(hash);
}

bool lessByUTF8(std::string_view a, std::string_view b) {
    // std::char_traits<char> compares as unsigned char, so this is plain byte order.
    return a < b;
}

std::string image(const std::vector<Representation>& representations) {
    std::vector<const Representation*> sorted;
    sorted.reserve(representations.size());
    for (const auto& representation : representations) sorted.push_back(&representation);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Representation* a, const Representation* b) { return lessByUTF8(a->first, b->first); });
    Sha256 hash;
    feedPreimagePrefix(hash, kindImage);
    for (const Representation* representation : sorted) {
        hash.update(representation->first);
        hash.update("\n" + std::to_string(representation->second.size()) + "\n");
        hash.update(representation->second);
    }
    return identifier(hash);
}

std::optional<FileScan> scanFile(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // O_NONBLOCK: should the path turn into a pipe between stat and open, open must not wait
    // for a writer; the second check then turns it away.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    Sha256 plain;
    Sha256 prefixed;
    feedPreimagePrefix(prefixed, kindFile);
    FileScan scan;
    std::unique_ptr<char[]> buffer(new char[chunkSize]);
    for (;;) {
        ssize_t n = ::read(fd, buffer.get(), chunkSize);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file, or a read error: the scan covers what came before
        std::string_view chunk(buffer.get(), size_t(n));
        plain.update(chunk);
        prefixed.update(chunk);
        scan.bytes += n;
    }
    ::close(fd);
    scan.sha256 = plain.hexDigest();
    scan.cid = identifier(prefixed);
    return scan;
}

std::string shortId(std::string_view id) {
    if (id.starts_with(prefix)) id.remove_prefix(prefix.size());
    // Sixteen characters, never cutting a UTF-8 sequence apart.
    size_t end = 0;
    for (int count = 0; count < 16 && end < id.size(); ++count) {
        ++end;
        while (end < id.size() && (static_cast<unsigned char>(id[end]) & 0xC0) == 0x80) ++end;
    }
    return std::string(id.substr(0, end));
}

bool isShortId(std::string_view name) {
    return name.size() == 16 && std::all_of(name.begin(), name.end(), isLowerHexDigit);
}

bool isCID(std::string_view value) {
    if (!value.starts_with(prefix)) return false;
    std::string_view digits = value.substr(prefix.size());
    return digits.size() == 64 && std::all_of(digits.begin(), digits.end(), isLowerHexDigit);
}

bool isCID(const nlohmann::json* value) {
    return value && value->is_string() && isCID(value->get_ref<const std::string&>());
}

}  // namespace varnoli::ContentID
