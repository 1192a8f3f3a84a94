#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What the on-device runtime has read of a request kind's instructions, kept as files in a private
// folder: a runtime started later (after its idle minutes, or the next day) restores in a fraction
// of a second what took it seconds to read. The runtime writes and reads the files itself; the
// program names them, checks them and keeps their number down.
namespace varnoli::OnDeviceSavedStates {

// The file's name for what the reading depends on (the model file, the runtime, the instructions):
// the same text gives the same name at every start. None when no digest can be computed.
std::optional<std::string> fileName(std::string_view identity);
// The name under which the runtime writes a saved state before it is whole.
std::string partialName(const std::string& name);
// Whether the folder holds a regular file of that name (a link is not one).
bool present(const std::filesystem::path& folder, const std::string& name);
// Whether that file is a regular file of `size` bytes.
bool complete(const std::filesystem::path& folder, const std::string& name, int64_t size);
// Gives the file `from` the name `to`, in place of any file of that name.
bool rename(const std::filesystem::path& folder, const std::string& from, const std::string& to);
// Marks the file as just used, so that keepNewest() keeps it.
void touch(const std::filesystem::path& folder, const std::string& name);
// Removes the file, if any.
void remove(const std::filesystem::path& folder, const std::string& name);
// Removes all but the `count` most recently used saved states (the files named as fileName() names
// them) and what a save cut short left; nothing else in the folder is touched.
void keepNewest(const std::filesystem::path& folder, size_t count);

}  // namespace varnoli::OnDeviceSavedStates
