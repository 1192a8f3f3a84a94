#pragma once
#include <string>
#include <vector>

// How a remote-desktop client's stand-in files are told from real ones: RustDesk puts placeholder
// files on the clipboard while it fetches a remote session's files, and recording those would
// keep paths that vanish moments later.
namespace varnoli::RemoteStaging {

// The pasteboard type RustDesk adds beside the files it stages.
inline constexpr const char* rustdeskOwnerMarker = "dyn.com.rustdesk.owner";

// With the marker: any non-empty list. Without it: a non-empty list whose every last path
// component is ".rustdesk_" followed by one or more hexadecimal digits (full-width ones included)
// or "-". An empty list never is.
bool isRustDeskPlaceholder(const std::vector<std::string>& paths, bool hasOwnerMarker);

}  // namespace varnoli::RemoteStaging
