#pragma once
#include <optional>
#include <string>
#include <vector>

// Clean-ups in folders that may hold more than this program's own files (a folder the user linked
// to another disk, a shared temporary area): entries are judged by name and by what they are
// themselves, and removed relative to the folder's open descriptor, so a link found inside is
// removed or left alone but never followed.
namespace varnoli::OwnEntries {

enum class Kind { file, folder, link, other };

// The names in the open folder, "." and ".." left out; none when it cannot be read.
std::vector<std::string> names(int folderFd);
// What the entry is, a link not followed; none when it is gone.
std::optional<Kind> kindOf(int folderFd, const std::string& name);
// Removes a folder of this program's making: the files and links in it, then the folder itself,
// which stays when a folder inside it (never of our making) kept it from being emptied.
void removeFolder(int parentFd, const std::string& name);

}  // namespace varnoli::OwnEntries
