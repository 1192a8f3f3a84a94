#include "Platform/TypeIdentifiers.h"

#include "Platform/linux/PasteboardMime.h"

#include <QMimeDatabase>

namespace varnoli::TypeIdentifiers {

std::optional<std::string> preferredFilenameExtension(const std::string& typeIdentifier) {
    for (const pasteboard_mime::Offer& offer : pasteboard_mime::offersFor(typeIdentifier, {})) {
        if (offer.mimeType.find('/') == std::string::npos) continue;
        QMimeType mime = QMimeDatabase().mimeTypeForName(QString::fromStdString(offer.mimeType));
        if (!mime.isValid()) continue;
        std::string suffix = mime.preferredSuffix().toStdString();
        if (!suffix.empty()) return suffix;
    }
    return std::nullopt;
}

}  // namespace varnoli::TypeIdentifiers
