#pragma once
#include "tebrin/History/Boxed.h"
#include "tebrin/History/InlineText.h"
#include "tebrin/History/SharedText.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// One row of the clipboard history: a copied text, image or set of files, or a dictation result,
// with where and when it was copied. A plain value; only the history store changes stored rows.
// The fields keep the order and names of their history.jsonl keys. Fields that only images, files,
// pins or dictations set are boxed (kept out of line), so a plain text row stays small.
struct ClipEntry {
    struct FileElement {
        std::string name;  // the display name (last path component)
        std::optional<int64_t> bytes;
        std::optional<std::string> sha256;  // plain hex digest of the bytes
        std::optional<std::string> path;    // absolute path on this machine
        bool operator==(const FileElement&) const = default;
    };

    // The favourite mark with its sync fields.
    struct Pin {
        int64_t order = 0;
        std::optional<std::string> displayName;
        std::optional<std::string> key;
        std::optional<int64_t> rev;
        std::optional<std::string> by;
        std::optional<std::string> pos;
        bool operator==(const Pin&) const = default;
    };

    SharedText kind;  // "text", "image" or "file", shared by the rows of a kind
    int64_t tsms = 0;  // latest copy, milliseconds since 1970
    InlineText<71> cid;  // "sha256:" and 64 hex digits fit in the row
    SharedText owner;  // shared by the rows of one machine
    std::optional<std::string> text;
    Boxed<int64_t> size;
    Boxed<std::vector<FileElement>> files;
    Boxed<std::vector<std::string>> types;
    Boxed<int64_t> width;
    Boxed<int64_t> height;
    Boxed<std::string> ocrText;
    Boxed<Pin> pin;
    std::optional<SharedText> app;  // shared by the rows of one application
    std::optional<SharedText> bundleId;
    std::optional<int64_t> firstTsms;
    std::optional<int64_t> copyCount;  // absent counts as 1
    std::optional<bool> ephemeral;
    Boxed<std::string> audio;  // file name inside the data folder's "audio" folder
    Boxed<double> audioSeconds;
    Boxed<double> spokenSeconds;
    InlineText<36> uid;  // lower-case UUID, survives merging; one fits in the row

    bool operator==(const ClipEntry&) const = default;

    // The paths of the file elements that have one, in order.
    std::vector<std::string> filePaths() const;
    // The first non-empty file element name.
    std::optional<std::string> fileName() const;
    // The kept recording inside the data folder's "audio" folder; none unless `audio` is a plain
    // name (not empty, no leading ".", no "/" or "\").
    std::optional<std::filesystem::path> audioURL() const;
    std::optional<std::filesystem::path> audioURL(const std::filesystem::path& dataFolder) const;

    // Takes the other row's copy of each text the two rows share (kind, owner, app, bundle id), so
    // that the rows of one machine and application hold one copy between them.
    void shareTextsWith(const ClipEntry& other);

    // The row of a dictation result; app "Varnoli" and bundle id "jp.varnoli.app" mark it.
    static ClipEntry dictation(std::string text, std::string owner, int64_t tsms);

    // What people and searches see of a row (none of these changes the row or reads a file).
    // Characters are user-perceived characters.
    std::string contentLabel(int chars) const;
    std::string fileSummary() const;
    std::string metadataSummary() const;
    std::string haystack() const;
    // The query's pieces between white space, non-ASCII pieces in normalisation form KC.
    static std::vector<std::string> searchTerms(std::string_view query);
    // "512 B", "1.5 KB", "2.0 MB", with a decimal point whatever the locale.
    static std::string formatSize(int64_t bytes);
    // White space runs collapsed to one blank, at most 200 characters; none when blank.
    static std::optional<std::string> normalizedDisplayName(const std::optional<std::string>& name);
    // The first line with white space collapsed, cut to `chars` characters with "…".
    static std::string oneLine(std::string_view text, int chars);
};

// The pin fingerprint of a row: cid U+0001 displayName U+0001 pos (absent values empty). The
// history store compares fingerprints to notice that a pin changed.
std::string pinFingerprint(const ClipEntry& row);

}  // namespace varnoli
