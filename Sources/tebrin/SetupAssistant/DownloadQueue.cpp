/*
 * Picks the next step from the rows alone and remembers nothing, so progress depends on the caller
 * updating the flags.
 */
#include "tebrin/SetupAssistant/DownloadQueue.h"

namespace varnoli::DownloadQueue {

Next next(const std::vector<RowState>& rows) {
    for (const RowState& row : rows)
        if (row.isRunning) return {Next::Kind::wait, -1};
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].isInstalled && !rows[i].wasTried) return {Next::Kind::start, int(i)};
    return {Next::Kind::finished, -1};
}

}  // namespace varnoli::DownloadQueue
