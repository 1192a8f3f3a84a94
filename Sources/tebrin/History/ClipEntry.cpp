/*
 * Derives paths, names and a comparison string from a history row, builds the row of a dictation
 * and lets rows share repeated texts. Both forms of audioURL() ask isPlainAudioName() first and
 * give no path for a name it turns down.
 */
#include "tebrin/History/ClipEntry.h"

#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Paths.h"

namespace varnoli {
namespace {

// Without a separator or a leading dot the name is neither absolute nor "..", so appending it to
// the audio folder names an entry directly inside.
bool isPlainAudioName(const std::optional<std::string>& name) {
    return name && !name->empty() && name->front() != '.' && name->find_first_of("/\\") == std::string::npos;
}

}  // namespace

// Each assignment runs only between equal texts, so the row's values stay the same and only the
// copy they refer to changes.
void ClipEntry::shareTextsWith(const ClipEntry& other) {
    if (kind == other.kind) kind = other.kind;
    if (owner == other.owner) owner = other.owner;
    if (app && other.app && *app == *other.app) app = other.app;
    if (bundleId && other.bundleId && *bundleId == *other.bundleId) bundleId = other.bundleId;
}

// Elements without a path are skipped, so a position in the result may differ from the one in
// `files`.
std::vector<std::string> ClipEntry::filePaths() const {
    std::vector<std::string> paths;
    if (files)
        for (const FileElement& element : *files)
            if (element.path) paths.push_back(*element.path);
    return paths;
}

std::optional<std::string> ClipEntry::fileName() const {
    if (files)
        for (const FileElement& element : *files)
            if (!element.name.empty()) return element.name;
    return std::nullopt;
}

std::optional<std::filesystem::path> ClipEntry::audioURL(const std::filesystem::path& dataFolder) const {
    if (!isPlainAudioName(audio)) return std::nullopt;
    return dataFolder / "audio" / *audio;
}

std::optional<std::filesystem::path> ClipEntry::audioURL() const {
    if (!isPlainAudioName(audio)) return std::nullopt;  // no reason to resolve the data folder
    return audioURL(Paths::resolvedHome().home);
}

ClipEntry ClipEntry::dictation(std::string text, std::string owner, int64_t tsms) {
    ClipEntry row;
    row.kind = std::string(ContentID::kindText);
    row.tsms = tsms;
    // The content id has to be taken before the text is moved into the row below.
    row.cid = ContentID::text(text);
    row.owner = std::move(owner);
    row.text = std::move(text);
    row.app = "Varnoli";
    row.bundleId = "jp.varnoli.app";
    row.uid = newUUID();
    return row;
}

// The separators keep the parts apart: the name "ab" without a pos differs from the name "a" with
// the pos "b".
std::string pinFingerprint(const ClipEntry& row) {
    std::string fingerprint = row.cid + "\x01";
    if (row.pin && row.pin->displayName) fingerprint += *row.pin->displayName;
    fingerprint += "\x01";
    if (row.pin && row.pin->pos) fingerprint += *row.pin->pos;
    return fingerprint;
}

}  // namespace varnoli
