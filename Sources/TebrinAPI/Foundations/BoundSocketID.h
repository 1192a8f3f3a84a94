#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace varnoli {

// The identity of the socket file a bind created. A server records it right after binding and
// at close removes the path only while it is still that file, so that it never removes the
// socket a newer instance has bound at the same path in the meantime.
struct BoundSocketID {
    uint64_t device = 0;  // st_dev in full: Linux device numbers do not fit 32 bits
    uint64_t inode = 0;

    // The identity of the file now at the path (following a final symbolic link); none when its
    // status cannot be read, and the owner then never unlinks.
    static std::optional<BoundSocketID> ofPath(const std::string& path);
    // Unlinks the path only when it still is the recorded file; otherwise, or without a recorded
    // identity, does nothing.
    static void unlinkIfOwned(const std::string& path, const std::optional<BoundSocketID>& owned);

    bool operator==(const BoundSocketID&) const = default;
};

}  // namespace varnoli
