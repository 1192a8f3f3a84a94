#pragma once
#include <filesystem>
#include <vector>

namespace varnoli {

struct ClipEntry;

// Rows opened in other applications are materialised as "clip-<short id>" files in a scratch
// folder of the user's temporary area. The folder is private: mode 0700, owned by this user, and
// never used when it is a link or belongs to someone else.
namespace OpenInApp {

// "varnoli-open" in the user's temporary folder, decided once per process.
const std::filesystem::path& scratchDir();
// Creates the folder (and missing parents) owner-only when missing and brings an existing one of
// ours to 0700; false when it cannot be made, is a link or no folder, or belongs to another user.
bool ensureScratchDir(const std::filesystem::path& dir = scratchDir());
// Removes the scratch files whose rows are gone: a ".txt" file is kept while a text row with a
// non-empty text has its short id, any other "clip-" file while an image row has it. Names not of
// the form "clip-" + short id + extension stay. Every error is swallowed; links are removed, never
// followed.
void cleanOrphanScratchFiles(const std::vector<ClipEntry>& survivingEntries);
void cleanOrphanScratchFiles(const std::vector<ClipEntry>& survivingEntries, const std::filesystem::path& dir);

}  // namespace OpenInApp
}  // namespace varnoli
