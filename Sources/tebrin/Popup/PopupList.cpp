#include "tebrin/Popup/PopupList.h"

#include "Platform/FrontmostApplication.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Foundations/Characters.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/History.h"
#include "tebrin/History/StoreFiles.h"
#include "tebrin/Popup/SearchHighlight.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli::PopupList {
namespace fs = std::filesystem;

bool isDictationRow(const ClipEntry& row) { return row.bundleId && *row.bundleId == ownApplicationIdentifier; }

std::vector<ClipEntry> timeline(const std::vector<ClipEntry>& rows, bool dictationOnly, bool separateDictation) {
    if (!dictationOnly && !separateDictation) return rows;
    std::vector<ClipEntry> kept;
    for (const auto& row : rows) {
        bool dictation = isDictationRow(row);
        if (dictationOnly ? dictation : (!dictation || row.pin)) kept.push_back(row);
    }
    return kept;
}

namespace {

// Whether the row is a text kept as a file: a file row of one "text-" file directly in the blobs
// folder (the same test that pins use to carry the text).
std::optional<fs::path> keptTextFile(const ClipEntry& row) {
    if (row.kind != ContentID::kindFile || !row.files || row.files->size() != 1) return std::nullopt;
    auto paths = row.filePaths();
    if (paths.empty()) return std::nullopt;
    const fs::path file = StoreFiles::standardized(paths.front());
    if (!file.filename().string().starts_with("text-") || !StoreFiles::isDirectlyIn(file, Paths::blobsDir()))
        return std::nullopt;
    return file;
}

// The first bytes of the file, up to the last whole character; none when it cannot be read (not a
// regular file, a link) or is not UTF-8.
std::optional<std::string> textFileStart(const fs::path& file, size_t bytes) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status{};
    std::string start(bytes, '\0');
    ssize_t got = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? ::read(fd, start.data(), bytes) : -1;
    ::close(fd);
    if (got < 0) return std::nullopt;
    start.resize(size_t(got));
    // A character cut at the end (at most three of its bytes) is left out.
    for (int cut = 0; cut < 4; ++cut) {
        if (Characters::isValidUTF8(start)) return start;
        if (start.empty()) break;
        start.pop_back();
    }
    return std::nullopt;
}

// The row as a text row holding the text, for the label and the search.
ClipEntry asTextRow(const ClipEntry& row, std::string text) {
    ClipEntry shown = row;
    shown.kind = std::string(ContentID::kindText);
    shown.text = std::move(text);
    return shown;
}

}  // namespace

std::string contentLabel(const ClipEntry& row, int chars) {
    if (auto file = keptTextFile(row))
        if (auto start = textFileStart(*file, 16 * 1024)) return asTextRow(row, std::move(*start)).contentLabel(chars);
    return row.contentLabel(chars);
}

std::string searchKey(const ClipEntry& row) {
    if (row.kind == ContentID::kindFile)
        if (auto text = History::portableTextBody(row)) return SearchHighlight::matchKey(asTextRow(row, std::move(*text)).haystack());
    return SearchHighlight::matchKey(row.haystack());
}

std::vector<std::string> termKeys(const std::vector<std::string>& terms) {
    std::vector<std::string> keys;
    for (const auto& term : terms) keys.push_back(SearchHighlight::matchKey(term));
    return keys;
}

bool matchesAll(const std::string& key, const std::vector<std::string>& termKeys) {
    return std::all_of(termKeys.begin(), termKeys.end(),
                       [&](const std::string& term) { return key.find(term) != std::string::npos; });
}

EmptyState emptyState(bool pinView, bool dictationFilter, bool hasTerms, bool suspended, bool baseEmpty) {
    EmptyState state;
    if (pinView)
        state.textKey = "popup.historyList.emptyPins";
    else if (dictationFilter && (!hasTerms || suspended))
        state.textKey = "popup.historyList.emptyDictation";
    else
        state.textKey = "popup.historyList.empty";
    bool nothingRecorded = baseEmpty && !pinView && !dictationFilter;
    state.picture = nothingRecorded ? EmptyState::Picture::nothingRecorded : EmptyState::Picture::noMatch;
    return state;
}

std::optional<int> restoreTarget(const PopupRows& rows, const std::optional<std::string>& key, int near) {
    if (rows.empty() || near < 0) return std::nullopt;
    if (key)
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].cid == *key) return int(i);
    return std::min(near, int(rows.size()) - 1);
}

std::optional<int> timeStep(const PopupRows& timeline, const std::string& cid, int by) {
    auto at = std::find_if(timeline.begin(), timeline.end(), [&](const ClipEntry& row) { return row.cid == cid; });
    if (at == timeline.end()) return std::nullopt;
    int target = int(at - timeline.begin()) + by;
    if (target < 0 || target >= int(timeline.size())) return std::nullopt;
    return target;
}

bool sameRows(const PopupRows& a, const PopupRows& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const ClipEntry& x, const ClipEntry& y) { return x.cid == y.cid; });
}

}  // namespace varnoli::PopupList
