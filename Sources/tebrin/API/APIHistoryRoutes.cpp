// The reading routes of the local API: search, one row, image bytes, and the entry object in
// which every row is shown to an agent, masked when it holds a credential.
#include "Platform/Clock.h"
#include "TebrinAPI/API/RevealGate.h"
#include "TebrinAPI/API/SecretPatterns.h"
#include "TebrinAPI/Foundations/Text.h"
#include "TebrinAPI/History/BlobName.h"
#include "TebrinAPI/History/ContentID.h"
#include "tebrin/API/APIServer.h"
#include "tebrin/API/APIText.h"
#include "tebrin/API/HaystackCache.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoli {
namespace {

using nlohmann::json;
using Response = APIServer::Response;

// A missing key gives nullopt, while a key sent without a value gives an empty string: the callers
// treat the two differently.
std::optional<std::string> member(const std::map<std::string, std::string>& query, const std::string& key) {
    auto it = query.find(key);
    if (it == query.end()) return std::nullopt;
    return it->second;
}

// Absent text and text that decimalInteger rejects both come back as nullopt, so a malformed
// "limit" falls back to its default and a malformed "since" filters nothing.
std::optional<int64_t> integer(const std::optional<std::string>& text) {
    return text ? APIText::decimalInteger(*text) : std::nullopt;
}

// The row with its texts as a masked row shows them.
ClipEntry maskedRow(const ClipEntry& row) {
    // Works on a copy, because the row passed in must keep its real texts.
    ClipEntry masked = row;
    if (masked.text) masked.text = SecretPatterns::redact(*masked.text).text;
    if (masked.ocrText) masked.ocrText = SecretPatterns::redact(*masked.ocrText).text;
    return masked;
}

// The needle must arrive folded; only the value is folded here. An absent value never matches, not
// even an empty needle, so an empty "source_app" still drops rows with neither an app nor a bundle
// id.
bool contains(const std::optional<SharedText>& value, const std::string& foldedNeedle) {
    return value && APIText::folded(*value).find(foldedNeedle) != std::string::npos;
}

// The audit object names the row although the answer is a 404, so that audit() can still record
// which entry was asked for.
Response goneImage(const std::string& uid, const ClipEntry& row) {
    Response response = Response::error(404, "not_found", "image data for " + uid + " is gone");
    response.auditObject = std::make_shared<const json>(json{{"uid", row.uid}});
    return response;
}

}  // namespace

std::string APIServer::mimeType(const std::string& uti) {
    if (uti == "public.png") return "image/png";
    if (uti == "public.jpeg") return "image/jpeg";
    if (uti == "public.heic") return "image/heic";
    if (uti == "public.tiff") return "image/tiff";
    return "application/octet-stream";
}

// Absent is false, and so is any word outside these three: "TRUE" and "Yes" count as set, "on" and
// an empty value do not.
bool APIServer::boolValue(const std::optional<std::string>& value) {
    if (!value) return false;
    std::string lower = lowercasedASCII(*value);
    return lower == "1" || lower == "true" || lower == "yes";
}

std::optional<std::string> APIServer::secretKind(const ClipEntry& row) {
    return secretKind(row, settings().apiSecretDetection);
}

// With detection off no row has a kind, so nothing is masked and historyImage asks for no reveal
// pass.
std::optional<std::string> APIServer::secretKind(const ClipEntry& row, bool detection) {
    if (!detection) return std::nullopt;
    return SearchRow::secretKindOf(row);
}

std::shared_ptr<const SearchRows> APIServer::searchRows() { return haystacks_->rows(history_.snapshot()); }

// Unmasked output is made by passing no kind, so such an object also says "redacted": false and
// carries no "secret_kind".
json APIServer::entryObject(const ClipEntry& row, bool detailed, bool unmasked) {
    return entry(row, detailed, unmasked ? std::nullopt : secretKind(row));
}

// The kind decides both what is reported and what is masked: when present, the preview, the text
// and the OCR text are built from redacted copies.
json APIServer::entry(const ClipEntry& row, bool detailed, const std::optional<std::string>& kind) {
    const std::string full = row.text.value_or("");
    const std::string shown = kind ? SecretPatterns::redact(full).text : full;

    // Times are stored in milliseconds and shown in whole seconds: 5999 becomes 5.
    json object = {{"uid", row.uid}, {"kind", row.kind}, {"ts", row.tsms / 1000}, {"pinned", row.pin.has_value()}};
    // Redaction comes before the label is made. Done afterwards, it could miss a credential of
    // which the label shows only a piece.
    object["preview"] = kind ? maskedRow(row).contentLabel(200) : row.contentLabel(200);
    object["redacted"] = kind.has_value();
    if (kind) object["secret_kind"] = *kind;
    if (row.pin) {
        object["pin_order"] = row.pin->order;
        if (row.pin->displayName) object["pin_name"] = *row.pin->displayName;
    }
    if (row.app) object["source_app"] = *row.app;
    if (row.bundleId) object["bundle_id"] = *row.bundleId;
    if (row.firstTsms) object["first_ts"] = *row.firstTsms / 1000;
    if (row.copyCount) object["copy_count"] = *row.copyCount;
    if (row.size) object["size"] = *row.size;
    if (row.kind == "file") {
        if (auto name = row.fileName()) object["name"] = *name;
        object["paths"] = row.filePaths();
        if (row.ephemeral.value_or(false)) object["ephemeral"] = true;
    } else if (row.kind == "image") {
        if (row.width) object["width"] = *row.width;
        if (row.height) object["height"] = *row.height;
        // Offered only when the row lists types, since imageResponse finds the file by them.
        if (row.types) object["image_url"] = "/v1/history/" + row.uid + "/image";
        if (row.ocrText) object["ocr_text"] = kind ? SecretPatterns::redact(*row.ocrText).text : *row.ocrText;
    } else {
        // Counts the stored text, not the masked one, so it can differ from the length of the
        // "text" shown beside it.
        object["text_length"] = APIText::characterCount(full);
        if (detailed) object["text"] = shown;
    }
    return object;
}

// Every term occurs in the row's search text as an agent sees the row. The rows and what a
// search looks at in them are made when a row changes, never per request.
json APIServer::historyListObject(const std::map<std::string, std::string>& query) {
    const std::shared_ptr<const SearchRows> rows = searchRows();
    // Without "q", or when it yields no terms, the list stays empty and the all_of below is true
    // for every row.
    std::vector<std::string> terms;
    if (auto q = member(query, "q"))
        for (const std::string& term : ClipEntry::searchTerms(*q)) terms.push_back(APIText::folded(term));
    std::optional<std::string> kind = member(query, "kind");
    if (kind) kind = lowercasedASCII(*kind);
    std::optional<std::string> app = member(query, "source_app");
    if (app) app = APIText::folded(*app);
    std::optional<int64_t> since = integer(member(query, "since"));
    bool pinnedOnly = boolValue(member(query, "pinned_only"));
    // Absent gives 50, 0 gives 1 and 9000 gives 500. The answer reports this clamped value, not
    // the one sent.
    int64_t limit = std::clamp<int64_t>(integer(member(query, "limit")).value_or(50), 1, 500);
    // Read once, so that every row of one answer is searched and masked under the same setting.
    bool detection = settings().apiSecretDetection;

    json items = json::array();
    int64_t total = 0;
    for (const SearchRow& searchRow : *rows) {
        const ClipEntry& row = *searchRow.row;
        if (kind && row.kind != *kind) continue;
        if (pinnedOnly && !row.pin) continue;
        // Compared in the same whole seconds as "ts": a row at 5999 ms passes since=5 and fails
        // since=6, so a client can send back a "ts" it was given.
        if (since && row.tsms / 1000 < *since) continue;
        if (app && !contains(row.app, *app) && !contains(row.bundleId, *app)) continue;
        // The search text follows the same flag as the masking below. Searching the real text of a
        // masked row would let a client work out the secret from which terms hit.
        const std::string& haystack = searchRow.haystack(detection);
        if (!std::all_of(terms.begin(), terms.end(),
                         [&](const std::string& term) { return haystack.find(term) != std::string::npos; }))
            continue;
        // Counted before the limit is applied, which is why the loop does not stop early: 80
        // matches with a limit of 50 give 50 items and a total of 80.
        ++total;
        if (int64_t(items.size()) < limit)
            items.push_back(entry(row, false, detection ? searchRow.secretKind() : std::nullopt));
    }
    return {{"items", std::move(items)}, {"total", total}, {"limit", limit}};
}

std::optional<ClipEntry> APIServer::lookUp(const std::string& uid) {
    for (const auto& row : *history_.snapshot())
        if (row->uid == uid) return *row;
    return std::nullopt;
}

// Always the masked form, with the text included; nullopt means no such row.
std::optional<json> APIServer::historyItemObject(const std::string& uid) {
    auto row = lookUp(uid);
    if (!row) return std::nullopt;
    return entryObject(*row, true, false);
}

APIServer::Response APIServer::historyItem(const std::string& uid) {
    auto object = historyItemObject(uid);
    if (!object) return Response::error(404, "not_found", "no history entry with uid " + uid);
    return Response::json(std::move(*object), 200);
}

// The row and its kind are checked before the reveal gate, so a request that could never yield an
// image does not use up a pass.
APIServer::Response APIServer::historyImage(const std::string& uid) {
    auto row = lookUp(uid);
    if (!row) return Response::error(404, "not_found", "no history entry with uid " + uid);
    if (row->kind != "image") return Response::error(404, "not_an_image", "entry " + uid + " has no image");
    bool disclosed = false;
    if (secretKind(*row)) {
        // The pass is matched against the content id as well as the uid, so an approval given for
        // one content does not open another that has since taken its place in the row.
        switch (revealGate_->consumePass(uid, row->cid, clock_.uptime())) {
        case RevealGate::PassOutcome::missing:
        case RevealGate::PassOutcome::expired: return revealRequired(uid);
        case RevealGate::PassOutcome::entryChanged: return entryChanged(uid);
        // Set only when a pass was used, so the audit line tells a revealed image from one that
        // needed no approval.
        case RevealGate::PassOutcome::granted: disclosed = true; break;
        }
    }
    return imageResponse(*row, uid, disclosed);
}

// The stored image file, opened without following links and only when it is a regular file in
// the row's own blob folder: the content id and the type names come from the history file.
APIServer::Response APIServer::imageResponse(const ClipEntry& row, const std::string& uid, bool disclosed) {
    // Checked before the id is made into a folder name, so a malformed one never becomes part of a
    // path.
    if (!ContentID::isCID(row.cid)) return goneImage(uid, row);
    std::filesystem::path blobs = options_.blobsDir.empty() ? Paths::blobsDir() : options_.blobsDir;
    std::filesystem::path folder = blobs / ContentID::shortId(row.cid);
    // O_NOFOLLOW refuses a link in place of the folder itself. The files are then opened relative
    // to this descriptor, so replacing the folder at its path meanwhile does not redirect them.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) return goneImage(uid, row);

    const std::vector<std::string> types = row.types.value_or(std::vector<std::string>{});
    // These go first, in this order, then the row's other types in their own order: tiff, gif, png
    // is tried as png, tiff, gif.
    const std::vector<std::string> preferred = {"public.png", "public.jpeg", "public.heic", "public.tiff"};
    std::vector<std::string> candidates;
    for (const std::string& type : preferred)
        if (std::find(types.begin(), types.end(), type) != types.end()) candidates.push_back(type);
    for (const std::string& type : types)
        if (std::find(preferred.begin(), preferred.end(), type) == preferred.end()) candidates.push_back(type);

    for (const std::string& type : candidates) {
        // The type is used as a file name, so one that is not plain is passed over and the next
        // candidate is tried.
        if (!BlobName::isPlain(type)) continue;
        // O_NONBLOCK keeps the open from waiting for a writer if a pipe lies there; the check
        // below then rejects it.
        int fd = ::openat(folderFd, type.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat status{};
        // Asks about the open descriptor rather than the path, so the file checked is the very one
        // that is sent.
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            continue;
        }
        ::close(folderFd);
        Response response;
        response.status = 200;
        response.contentType = mimeType(type);
        // The descriptor goes to the FileBody and is not closed here: writable() reads from it
        // chunk by chunk after this function has returned.
        response.file = std::make_shared<const FileBody>(fd, folder / type);
        // The size at opening is what the answer goes by; if the file shrinks afterwards,
        // writable() ends the connection.
        response.fileSize = int64_t(status.st_size);
        response.auditObject = std::make_shared<const json>(json{{"uid", row.uid}});
        response.auditDisclosed = disclosed;
        return response;
    }
    ::close(folderFd);
    return goneImage(uid, row);
}

// Given for a missing and an expired pass alike, since the client's next step is the same.
APIServer::Response APIServer::revealRequired(const std::string& uid) {
    return Response::error(403, "reveal_required",
                           "entry " + uid + " is redacted; call POST /v1/history/" + uid +
                               "/reveal first. An approved reveal unlocks one image fetch for 60 seconds. "
                               "This request raised no prompt and retrying it will not.");
}

// Kept apart from revealRequired because the client must first fetch the entry again: what it saw
// is no longer what the row holds.
APIServer::Response APIServer::entryChanged(const std::string& uid) {
    return Response::error(409, "entry_changed",
                           "entry " + uid +
                               " changed while the reveal prompt was awaiting approval; nothing was disclosed. "
                               "Fetch the entry again and retry the reveal.");
}

}  // namespace varnoli
