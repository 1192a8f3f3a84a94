#pragma once
#include <optional>
#include <string>

namespace varnoli {

// What the desktop knows of a pasteboard type identifier ("public.png").
namespace TypeIdentifiers {

// The usual file-name extension of the type, without the dot ("png"); none when the desktop's
// MIME database does not know the type or names no extension for it (linux/QtTypeIdentifiers.cpp).
std::optional<std::string> preferredFilenameExtension(const std::string& typeIdentifier);
// The MIME type the desktop gives the type identifier ("image/png"); none when it knows none.
std::optional<std::string> preferredMIMEType(const std::string& typeIdentifier);
// The MIME type of a file name judged by its extension alone; none when the extension is unknown.
std::optional<std::string> mimeTypeForFileName(const std::string& fileName);

}  // namespace TypeIdentifiers
}  // namespace varnoli
