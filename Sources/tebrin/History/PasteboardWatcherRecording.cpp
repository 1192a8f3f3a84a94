// The recording steps of the pasteboard watcher: one row per copy, built whole here and handed to
// the history store.
#include "tebrin/History/PasteboardWatcher.h"

#include "Platform/Clock.h"
#include "TebrinAPI/Foundations/PrivateFiles.h"
#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/FileHashing.h"
#include "tebrin/History/History.h"
#include "tebrin/History/MachineIdentity.h"
#include "tebrin/History/TextRecognition.h"
#include "tebrin/Settings/Config.h"

#include <cmath>

namespace varnoli {
namespace fs = std::filesystem;

using Representations = std::vector<ImageCapture::Representation>;

void PasteboardWatcher::recordText(const std::string& text, const Source& source) {
    ClipEntry row;
    row.kind = std::string(ContentID::kindText);
    row.tsms = nowMs();
    row.cid = ContentID::text(text);
    row.owner = MachineIdentity::owner();
    row.text = text;
    row.app = source.app;
    row.bundleId = source.bundleId;
    row.uid = newUUID();
    history_.addWithoutWaiting(row);
}

// The row goes in at once; its files, size and recognised text follow in the background.
void PasteboardWatcher::recordImage(const Representations& representations, const Source& source) {
    auto row = ImageCapture::makeEntry(representations, *services_.clock);
    if (!row) return;
    row->app = source.app;
    row->bundleId = source.bundleId;
    history_.addWithoutWaiting(*row);
    auto shared = std::make_shared<const Representations>(representations);
    background_.async([this, added = *row, shared] { finishImage(added, shared); });
}

void PasteboardWatcher::finishImage(const ClipEntry& added, const std::shared_ptr<const Representations>& reps) {
    const std::string shortId = ContentID::shortId(added.cid);
    auto current = history_.imageEntry(added.cid);
    if (!current || !current->width || !ImageCapture::isMaterialized(shortId, services_.blobsDir)) {
        auto size = ImageCapture::materialize(*reps, shortId, services_.blobsDir);
        if (!size) {
            // Only a row this copy created goes: an earlier row of the same content (perhaps a
            // pin) keeps its identity through the merge and stays.
            auto stored = history_.imageEntry(added.cid);
            if (stored && stored->uid == added.uid) history_.remove(*stored);
            return;
        }
        history_.setImageDimensions(int64_t(std::trunc(size->width)), int64_t(std::trunc(size->height)), added.cid);
    }
    startOCR(added.cid, reps);
}

void PasteboardWatcher::startOCR(const std::string& cid, const std::shared_ptr<const Representations>& reps) {
    if (!Config::current().ocrEnabled) return;
    auto stored = history_.imageEntry(cid);
    if (stored && stored->ocrText) return;
    services_.ocr.recognize(
        cid, [reps] { return ImageCapture::decodeImage(*reps); },
        [&history = history_, cid](const std::string& text) { history.setOCRText(text, cid); });
}

// A text too long for a row is kept as a file in the blobs folder and recorded as that file, with
// the identifier a copied file of these bytes would have. A file already there is taken only
// when it holds exactly these bytes; anything else there is replaced whole. The history's
// clean-ups, which remove files no row names, leave the file alone until its row is in.
void PasteboardWatcher::recordLargeText(const std::string& text, const Source& source) {
    const std::string cid = ContentID::of(ContentID::kindFile, text);
    const std::string name = "text-" + ContentID::shortId(cid) + ".txt";
    history_.holdBlob(name);
    recordHeldLargeText(text, cid, services_.blobsDir / name, source);
    history_.releaseBlob(name);
}

void PasteboardWatcher::recordHeldLargeText(const std::string& text, const std::string& cid, const fs::path& path,
                                            const Source& source) {
    auto holdsText = [&](const std::optional<ContentID::FileScan>& scan) {
        return scan && scan->cid == cid && scan->bytes == int64_t(text.size());
    };
    auto scan = ContentID::scanFile(path);
    if (!holdsText(scan)) {
        try {
            PrivateFiles::createDirectory(services_.blobsDir);
            PrivateFiles::write(text, path, PrivateFiles::WriteOptions::atomic);
        } catch (const std::exception& error) {
            appLog().log(LogLevel::error, "failed to write large-text blob: " + describe(error));
            return;
        }
        scan = ContentID::scanFile(path);
        if (!holdsText(scan)) return;  // changed under us: no row that names other bytes
    }

    ClipEntry row;
    row.kind = std::string(ContentID::kindFile);
    row.tsms = nowMs();
    row.cid = cid;
    row.owner = MachineIdentity::owner();
    row.size = int64_t(text.size());
    row.files = std::vector<ClipEntry::FileElement>{
        {path.filename().string(), int64_t(text.size()), scan->sha256, path.string()}};
    row.app = source.app;
    row.bundleId = source.bundleId;
    row.uid = newUUID();
    history_.addWithoutWaiting(row);
}

void PasteboardWatcher::recordFile(const std::vector<std::string>& paths, bool ephemeral, const Source& source) {
    auto row = FileHashing::makeFileEntry(paths, *services_.clock);
    if (!row) return;
    if (ephemeral) row->ephemeral = true;
    row->app = source.app;
    row->bundleId = source.bundleId;
    history_.addWithoutWaiting(*row);
}

}  // namespace varnoli
