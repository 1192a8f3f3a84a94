#pragma once
#include <cstddef>
#include <vector>

namespace varnoli {

// The download-all queue of the model step: one file at a time, in row order.
namespace DownloadQueue {
struct RowState {
    bool isInstalled = false;
    bool isRunning = false;
    bool wasTried = false;  // this round of "Download All" started it already
};
struct Next {
    enum class Kind { start, wait, finished };
    Kind kind = Kind::finished;
    int index = -1;  // for `start`
    friend bool operator==(const Next&, const Next&) = default;
};
// Wait while any row runs; else start the first row neither installed nor tried this round; else
// finished. A row that failed says why in itself, and the round goes on with the next.
Next next(const std::vector<RowState>& rows);
}  // namespace DownloadQueue

}  // namespace varnoli
