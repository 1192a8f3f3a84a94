#pragma once
#include <optional>
#include <string>

namespace varnoli {

// What the desktop knows of a pasteboard type identifier ("public.png").
namespace TypeIdentifiers {

// The usual file-name extension of the type, without the dot ("png"); none when the desktop's
// MIME database does not know the type or names no extension for it (linux/QtTypeIdentifiers.cpp).
std::optional<std::string> preferredFilenameExtension(const std::string& typeIdentifier);

}  // namespace TypeIdentifiers
}  // namespace varnoli
