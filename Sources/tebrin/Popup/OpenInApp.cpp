#include "tebrin/Popup/OpenInApp.h"

#include "TebrinAPI/History/ContentID.h"
#include "tebrin/Desktop/ProgramLauncher.h"
#include "tebrin/History/ClipEntry.h"

#include <system_error>

namespace varnoli::OpenInApp {

std::vector<fs::path> urls(const ClipEntry& row, const Places& places) {
    std::vector<fs::path> found;
    if (row.kind == ContentID::kindFile) {
        std::error_code error;
        for (const std::string& path : row.filePaths())
            if (fs::exists(path, error)) found.emplace_back(path);
    } else if (row.kind == ContentID::kindImage) {
        if (auto url = imageURL(row, places)) found.push_back(*url);
    } else if (row.kind == ContentID::kindText) {
        if (auto url = textURL(row, places)) found.push_back(*url);
    }
    return found;
}

bool open(const ClipEntry& row, const Places& places) {
    bool opened = false;
    for (const fs::path& url : urls(row, places)) {
        int error = places.open ? places.open(url) : ProgramLauncher::openWithDesktop(url);
        opened = opened || error == 0;
    }
    return opened;
}

}  // namespace varnoli::OpenInApp
