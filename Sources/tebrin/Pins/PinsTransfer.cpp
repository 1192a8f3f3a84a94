#include "tebrin/Pins/PinsTransfer.h"

#include "TebrinAPI/API/SecretPatterns.h"
#include "TebrinAPI/History/BlobName.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/History/History.h"
#include "tebrin/History/ImageCapture.h"
#include "tebrin/History/StoreFiles.h"
#include "tebrin/Foundations/AppVersion.h"

#include <chrono>

namespace varnoli::PinsTransfer {

ExportBuild buildExport(History& history, const std::optional<std::set<std::string>>& uids,
                        const SecretTest& looksSecret, const std::filesystem::path& blobsDir) {
    ExportBuild build;
    std::vector<PortablePin> pins;
    for (const PinSnapshotItem& item : history.pinSnapshot()) {
        const ClipEntry& row = item.entry;
        if (uids && !uids->contains(row.uid)) continue;
        // A pin without a key gets one for this document only.
        std::string key = row.pin && row.pin->key ? *row.pin->key : newUUID();
        std::optional<std::string> name = row.pin ? row.pin->displayName : std::nullopt;
        std::optional<std::string> secretCandidate;
        if (item.textBody) {
            if (item.textBody->empty()) continue;
            pins.push_back(PortablePin::textPin(*item.textBody, key, name));
            secretCandidate = item.textBody;
        } else if (row.kind == ContentID::kindImage) {
            auto representations = storedRepresentations(row, blobsDir);
            if (!representations) {
                ++build.skippedImages;
                continue;
            }
            pins.push_back(PortablePin::imagePin(*representations, row.width, row.height, key, name));
            secretCandidate = row.ocrText;
        } else {
            ++build.skippedFiles;
            continue;
        }
        if (secretCandidate && looksSecret && looksSecret(*secretCandidate)) build.secretKeys.insert(key);
    }
    build.document = PinsDocument(std::chrono::system_clock::now(), appDescription(), std::move(pins));
    return build;
}

ExportBuild buildExport(History& history, const std::optional<std::set<std::string>>& uids) {
    auto looksSecret = [](const std::string& text) { return SecretPatterns::redact(text).isRedacted(); };
    return buildExport(history, uids, looksSecret, Paths::blobsDir());
}

std::optional<std::vector<ContentID::Representation>> storedRepresentations(const ClipEntry& row,
                                                                           const std::filesystem::path& blobsDir) {
    if (row.kind != ContentID::kindImage || !row.types || row.types->empty()) return std::nullopt;
    const std::filesystem::path folder = blobsDir / ContentID::shortId(row.cid);
    std::vector<ContentID::Representation> representations;
    for (const std::string& type : *row.types) {
        // A type names a file inside the row's folder and nothing else.
        if (!BlobName::isPlain(type)) return std::nullopt;
        auto bytes = StoreFiles::read(folder / type, ImageCapture::maximumBytes);
        if (!bytes || bytes->empty()) return std::nullopt;
        representations.emplace_back(type, std::move(*bytes));
    }
    return representations;
}

std::optional<std::vector<ContentID::Representation>> storedRepresentations(const ClipEntry& row) {
    return storedRepresentations(row, Paths::blobsDir());
}

std::string appDescription() {
    std::string version = appVersionText();
    if (version == "dev") return "Varnoli dev (0)";
    if (version.find(" (") != std::string::npos) return "Varnoli " + version;
    return "Varnoli " + version + " (0)";
}

}  // namespace varnoli::PinsTransfer
