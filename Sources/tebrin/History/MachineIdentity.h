#pragma once
#include <filesystem>
#include <string>

// This machine's owner identifier: the `owner` of every row it records. Made once, at random,
// and kept in "machine-id" in the data folder so that it survives restarts and updates.
namespace varnoli::MachineIdentity {

// Read (or made and stored) at the first call; the same text for the rest of the process.
const std::string& owner();
// The next owner() reads the data folder afresh, as a new process would: for test programs that
// run many tests, each with a data folder of its own, in one process.
void forgetOwner();

// The identifier in `file` (trimmed; any non-empty text counts). When the file is missing,
// unreadable, not UTF-8 or blank: a new lower-case UUID, written there with a line feed,
// owner-only and atomically; a failed write is logged and the new identifier used all the same.
std::string loadOrCreate(const std::filesystem::path& file);

}  // namespace varnoli::MachineIdentity
