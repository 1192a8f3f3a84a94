#pragma once
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/Pins/PinsDocument.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnoli {

class History;
struct ClipEntry;

// Turns the history's pins into a pins document, and reads an image pin's stored files back.
namespace PinsTransfer {

struct ExportBuild {
    PinsDocument document;              // every exportable pin, secret-looking ones included
    int skippedFiles = 0;               // pinned rows that are neither text nor image
    int skippedImages = 0;              // image rows whose stored representations are unreadable
    std::set<std::string> secretKeys;   // keys of exported pins whose text looks like a credential
};

// Whether a text looks like a credential.
using SecretTest = std::function<bool(const std::string&)>;

// Every pin (or only the rows of `uids`), in pin order. Never fails.
ExportBuild buildExport(History& history, const std::optional<std::set<std::string>>& uids,
                        const SecretTest& looksSecret, const std::filesystem::path& blobsDir);
ExportBuild buildExport(History& history, const std::optional<std::set<std::string>>& uids = std::nullopt);

// An image row's stored representations in the row's type order; none when any is missing,
// unreadable or empty, or the row is no image.
std::optional<std::vector<ContentID::Representation>> storedRepresentations(const ClipEntry& row,
                                                                           const std::filesystem::path& blobsDir);
std::optional<std::vector<ContentID::Representation>> storedRepresentations(const ClipEntry& row);

// "Varnoli <version> (<build>)".
std::string appDescription();

// ---- The texts of the settings window's export and import ----
// "settings.pins.export.done" with the count, then the parts for the file pins and the images
// left out (each only when there were some), joined by blanks.
std::string exportNotice(int count, int skippedFiles, int skippedImages);
// The suggested name of an export: today's date in "settings.pins.export.fileName", and the
// document's extension.
std::string defaultFileName();
// The detail of the import failure alert; none stands for a file that could not be read.
std::string readError(std::optional<PinsDocument::ReadError::Kind> kind);
// A pin's one-line label in the import sheet: its name, the first line of its text (at most 80
// characters), or what kind of pin it is.
std::string label(const PortablePin& pin);

}  // namespace PinsTransfer
}  // namespace varnoli
