/*
 * Encodes the held row afresh on every call.
 */
#include "tebrin/History/StoredRow.h"

#include "tebrin/History/HistoryLine.h"

namespace varnoli {

void StoredRow::appendLine(std::string& out) { HistoryLine::encode(*row_, out); }

}  // namespace varnoli
