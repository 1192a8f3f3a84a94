#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace varnoli {

struct ClipEntry;

// Rows opened in other applications are materialised as "clip-<short id>" files in a scratch
// folder of the user's temporary area. The folder is private: mode 0700, owned by this user, and
// never used when it is a link or belongs to someone else. Its files are created 0600 and never
// through a link; a file already there is used again only when it holds exactly the row's bytes.
namespace OpenInApp {

namespace fs = std::filesystem;

// "varnoli-open" in $XDG_RUNTIME_DIR, or in the data folder when that is unset; read from the
// environment and the data folder in use at each call.
fs::path scratchDir();
// Creates the folder (and missing parents) owner-only when missing and brings an existing one of
// ours to 0700; false when it cannot be made, is a link or no folder, or belongs to another user.
bool ensureScratchDir(const fs::path& dir = scratchDir());
// Removes the scratch files whose rows are gone: a ".txt" file is kept while a text row with a
// non-empty text has its short id, any other "clip-" file while an image row has it. Names not of
// the form "clip-" + short id + extension stay. Every error is swallowed; links are removed, never
// followed.
void cleanOrphanScratchFiles(const std::vector<ClipEntry>& survivingEntries);
void cleanOrphanScratchFiles(const std::vector<ClipEntry>& survivingEntries, const fs::path& dir);

// Where a row's files are found, and how a file is opened (0 or an errno value).
struct Places {
    fs::path scratch = scratchDir();
    fs::path blobs;  // the data folder's blobs folder when empty
    std::function<int(const fs::path&)> open;  // the desktop's opener (xdg-open) when empty
};

// The row's text in "clip-<short id>.txt"; none for no or an empty text or when it cannot be written.
std::optional<fs::path> textURL(const ClipEntry& row, const Places& places = {});
// A copy of one stored representation (PNG first) as "clip-<short id>.<extension>"; none when no
// representation can be read. Only a content id of the stored form and plain type names name a blob.
std::optional<fs::path> imageURL(const ClipEntry& row, const Places& places = {});

}  // namespace OpenInApp
}  // namespace varnoli
