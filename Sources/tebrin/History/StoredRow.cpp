#include "tebrin/History/StoredRow.h"

#include "tebrin/History/HistoryLine.h"

namespace varnoli {

// Encoded straight into the file's text and copied from there, so the kept line takes exactly
// its own length: a line grown piece by piece would hold up to twice that.
void StoredRow::appendLine(std::string& out) {
    if (!line_.empty()) {
        out += line_;
        return;
    }
    size_t start = out.size();
    HistoryLine::encode(*row_, out);
    line_.assign(out, start);
}

}  // namespace varnoli
