#pragma once
#include "tebrin/History/OpenInAppFiles.h"

#include <filesystem>
#include <vector>

namespace varnoli {

struct ClipEntry;

// Opening rows in other applications, through the files of the scratch folder.
namespace OpenInApp {

// The files that stand for the row: a file row's paths that exist, or the text or image file.
std::vector<fs::path> urls(const ClipEntry& row, const Places& places = {});
// Opens each of them with its default application; true when at least one opened.
bool open(const ClipEntry& row, const Places& places = {});

}  // namespace OpenInApp
}  // namespace varnoli
