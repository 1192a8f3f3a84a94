/*
 * Splits the store into JSON rows, converts one legacy row at a time and carries out the disk
 * changes that follow. convertRow() builds the common part of a row and then handles files, images
 * or text by its kind, giving it a cid derived from its content or a marked one made from its uid.
 * Conversion just reads content and plans moves; applyRenames(), rollback() and writeStore() are
 * the steps that change the disk.
 */
#include "tebrin/History/MigrateStoreRows.h"

#include "Platform/BoundedJson.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/History/BlobName.h"
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "TebrinAPI/History/StoreMigrationRules.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/History/StoreFiles.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace varnoli::MigrateStore {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json element(const std::string& path, const std::string& sha256, int64_t bytes) {
    return json{{"name", fs::path(path).filename().string()}, {"path", path}, {"sha256", sha256}, {"bytes", bytes}};
}

// Uses lstat() so that a link counts as present even when its target is gone.
bool existsAt(const std::string& path) {
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0;
}

Converted unresolved(json row, const std::string& kind, const std::string& uid) {
    // With no content to derive a cid from, the kind and uid take its place. No move is planned,
    // so blobs of such a row stay where they are.
    row["cid"] = StoreMigration::unresolvedCID(kind, uid);
    return {std::move(row), false, std::nullopt};
}

Converted convertFileRow(const json& legacy, json row, const std::string& uid, const fs::path& blobsDir) {
    const std::vector<std::string> paths = StoreMigration::legacyPaths(legacy);
    std::vector<ContentID::FileScan> scans;
    for (const std::string& path : paths) {
        auto scan = ContentID::scanFile(path);
        // One file that cannot be scanned decides the whole row: the scans then number fewer than
        // the paths, and the check below takes the unresolved branch.
        if (!scan) break;
        scans.push_back(*scan);
    }
    if (paths.empty() || scans.size() != paths.size()) {
        row["files"] = json::array();
        for (const std::string& path : paths)
            row["files"].push_back(json{{"name", fs::path(path).filename().string()}, {"path", path}});
        // Without a scan of every file the total is unknown, so no size is kept; the names and
        // paths above remain, without digests.
        row.erase("size");
        return unresolved(std::move(row), "file", uid);
    }
    if (paths.size() == 1) {
        const ContentID::FileScan& scan = scans.front();
        row["cid"] = scan.cid;
        row["size"] = scan.bytes;
        std::optional<Rename> rename;
        std::string path = paths.front();
        // Only a file directly in the blobs folder gets a new name; a file elsewhere keeps its
        // path. `path` is changed here already, so the row names the place the blob will have once
        // applyRenames() has run.
        if (StoreFiles::isDirectlyIn(path, blobsDir)) {
            std::string renamed = (blobsDir / ("text-" + ContentID::shortId(scan.cid) + ".txt")).string();
            // A blob that already has its content-derived name needs no move.
            if (renamed != path) rename = Rename{path, renamed};
            path = renamed;
        }
        row["files"] = json::array({element(path, scan.sha256, scan.bytes)});
        return {std::move(row), true, rename};
    }
    std::vector<std::string> digests;
    int64_t size = 0;
    row["files"] = json::array();
    // Digests are collected in the order of the paths, and sizes add up: files of 10, 20 and 30
    // bytes give a size of 60.
    for (size_t i = 0; i < paths.size(); ++i) {
        digests.push_back(scans[i].sha256);
        size += scans[i].bytes;
        row["files"].push_back(element(paths[i], scans[i].sha256, scans[i].bytes));
    }
    row["cid"] = ContentID::files(digests).value_or(StoreMigration::unresolvedCID("file", uid));
    row["size"] = size;
    return {std::move(row), true, std::nullopt};
}

// The old blob folder is named by the row's "id" and holds one file per type. Both names come
// from the file, so only plain names are used: nothing outside the blobs folder is read or moved.
Converted convertImageRow(const json& legacy, json row, const std::string& uid, const fs::path& blobsDir) {
    auto id = legacy.find("id");
    auto types = legacy.find("types");
    // The order of these tests matters: get<std::string>() throws on another type, so is_string()
    // has to come first.
    if (id == legacy.end() || !id->is_string() || !BlobName::isPlain(id->get<std::string>()) || types == legacy.end() ||
        !types->is_array())
        return unresolved(std::move(row), "image", uid);
    const fs::path oldFolder = blobsDir / id->get<std::string>();
    std::vector<ContentID::Representation> representations;
    for (const json& type : *types) {
        if (!type.is_string()) continue;
        const std::string name = type.get<std::string>();
        auto bytes = BlobName::isPlain(name) ? StoreFiles::read(oldFolder / name, ImageCapture::maximumBytes) : std::nullopt;
        // A single missing representation gives up the row, because a cid computed from the others
        // would stand for different content.
        if (!bytes) return unresolved(std::move(row), "image", uid);
        representations.emplace_back(name, std::move(*bytes));
    }
    if (representations.empty()) return unresolved(std::move(row), "image", uid);
    const std::string cid = ContentID::image(representations);
    row["cid"] = cid;
    const fs::path newFolder = blobsDir / ContentID::shortId(cid);
    std::optional<Rename> rename;
    // The folder moves as a whole, so the files in it keep their type names.
    if (newFolder != oldFolder) rename = Rename{oldFolder.string(), newFolder.string()};
    return {std::move(row), true, rename};
}

}  // namespace

std::vector<json> decodeRows(const std::string& bytes) {
    std::vector<json> rows;
    size_t start = 0;
    // For "a\n\nb" the pieces are 0 to 1, an empty one at 2 that is skipped, and 3 to 4, where the
    // end of the text stands in for the missing line feed.
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        if (end > start) {
            json row = BoundedJson::parse(std::string_view(bytes).substr(start, end - start));
            auto kind = row.is_object() ? row.find("kind") : row.end();
            if (row.is_object() && !row.empty() && kind != row.end() && kind->is_string()) rows.push_back(std::move(row));
        }
        start = end + 1;
    }
    return rows;
}

Converted convertRow(const json& legacy, const std::string& owner, const fs::path& blobsDir) {
    // Relies on decodeRows() having kept only rows with a textual kind; at() or get() would throw
    // otherwise.
    const std::string kind = legacy.at("kind").get<std::string>();
    json row = StoreMigration::skeleton(legacy, owner, newUUID());
    // Read back from the skeleton, so that a marked cid is built from the same uid the row
    // carries.
    const std::string uid = row.at("uid").get<std::string>();
    if (kind == ContentID::kindFile) return convertFileRow(legacy, std::move(row), uid, blobsDir);
    if (kind == ContentID::kindImage) return convertImageRow(legacy, std::move(row), uid, blobsDir);
    if (kind == ContentID::kindText) {
        auto text = legacy.find("text");
        // A missing or non-textual text is treated as empty, so such rows get the same cid as a
        // row with an empty text.
        row["cid"] = ContentID::text(text != legacy.end() && text->is_string() ? text->get<std::string>() : "");
        return {std::move(row), true, std::nullopt};
    }
    return unresolved(std::move(row), kind, uid);
}

std::vector<Rename> applyRenames(const std::vector<Rename>& renames) {
    std::vector<Rename> done;
    for (const Rename& rename : renames) {
        // std::rename() can replace an existing file without notice, hence the test of the target.
        // Two image folders with equal content plan the same target: the first takes it, and the
        // second stays where it is.
        if (existsAt(rename.to) || !existsAt(rename.from)) continue;
        if (std::rename(rename.from.c_str(), rename.to.c_str()) != 0) {
            rollback(done);
            throw MigrationError{"could not rename the blob " + rename.from + "; nothing was changed"};
        }
        done.push_back(rename);
    }
    return done;
}

void rollback(const std::vector<Rename>& done) {
    // Goes backwards so that a name used by two moves is freed before it is needed again. Results
    // are ignored, so one failure does not stop the remaining moves.
    for (auto it = done.rbegin(); it != done.rend(); ++it) std::rename(it->to.c_str(), it->from.c_str());
}

void writeStore(const std::vector<json>& rows, const fs::path& storePath) {
    std::string bytes;
    for (const json& row : rows) {
        try {
            bytes += row.dump() + "\n";
        } catch (const json::exception&) {
            // a row that cannot be serialised is left out
        }
    }
    // An exception from here passes to migrate(), which then moves the blobs back.
    PrivateFiles::write(bytes, storePath, PrivateFiles::WriteOptions::atomic);
}

}  // namespace varnoli::MigrateStore
