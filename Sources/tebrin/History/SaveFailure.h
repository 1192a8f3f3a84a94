#pragma once
#include <cerrno>
#include <exception>
#include <optional>
#include <string>

namespace varnoli {

// Why the history's files did not reach the disk: the system's error number and its text. The
// change stays in memory, and the next write of the history writes it again.
struct SaveFailure {
    int error = 0;       // the errno value; 0 when the failure came without one
    std::string reason;  // the system's text for it, such as "No space left on device"

    bool storageFull() const { return error == ENOSPC || error == EDQUOT; }
    bool operator==(const SaveFailure&) const = default;
};

// The failure a write reported: the error number and text of a system error, else its message.
SaveFailure saveFailureOf(const std::exception& error);

// How a change ended on disk: none when it is saved (or there was nothing to save).
using Unsaved = std::optional<SaveFailure>;

}  // namespace varnoli
