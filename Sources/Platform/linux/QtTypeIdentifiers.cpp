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

std::optional<std::string> preferredMIMEType(const std::string& typeIdentifier) {
    // Image types that copies carry but the clipboard's own table has no name for.
    static const std::pair<const char*, const char*> images[] = {
        {"com.compuserve.gif", "image/gif"}, {"org.webmproject.webp", "image/webp"}, {"com.microsoft.bmp", "image/bmp"}};
    for (const auto& [type, mime] : images)
        if (typeIdentifier == type) return mime;
    for (const pasteboard_mime::Offer& offer : pasteboard_mime::offersFor(typeIdentifier, {}))
        if (offer.mimeType.find('/') != std::string::npos) return offer.mimeType;
    return std::nullopt;
}

std::optional<std::string> mimeTypeForFileName(const std::string& fileName) {
    QMimeType mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
    if (!mime.isValid() || mime.isDefault()) return std::nullopt;
    return mime.name().toStdString();
}

}  // namespace varnoli::TypeIdentifiers
