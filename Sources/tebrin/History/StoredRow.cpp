#include "tebrin/History/StoredRow.h"

#include "tebrin/History/HistoryLine.h"

namespace varnoli {

void StoredRow::appendLine(std::string& out) {
    if (line_.empty()) HistoryLine::encode(*row_, line_);
    out += line_;
}

}  // namespace varnoli
