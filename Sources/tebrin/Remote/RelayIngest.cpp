#include "tebrin/Remote/RelayIngest.h"

#include "TebrinAPI/History/ContentID.h"
#include "TebrinAPI/History/RandomUUID.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/History/ClipEntry.h"
#include "tebrin/History/History.h"

#include <algorithm>

namespace varnoli::RelayIngest {

void handle(const RelayWire::InboundRecord& record, History& history, int64_t nowMs) {
    using Kind = RelayWire::InboundRecord::Kind;
    bool debug = appLog().debugEnabled();
    switch (record.kind) {
    case Kind::text: {
        ClipEntry row;
        row.kind = "text";
        // The peer's clock is kept, within bounds: no time before 1970, none far in the future.
        row.tsms = std::clamp<int64_t>(record.tsms, 0, nowMs + maxClockSkewMs);
        row.cid = ContentID::text(record.text);
        row.owner = record.owner;
        row.text = record.text;
        row.uid = newUUID();
        if (row.cid != record.cid) {
            appLog().log(LogLevel::error, "relay: ingest text cid mismatch after classify, dropping");
            return;
        }
        history.add(row);
        if (debug)
            appLog().log(LogLevel::debug, "relay: ingested text cid=" + ContentID::shortId(row.cid) + " from " +
                                              record.owner + " bytes=" + std::to_string(record.text.size()));
        return;
    }
    case Kind::declineTextOversize:
        if (debug)
            appLog().log(LogLevel::debug, "relay: decline text-oversize bytes=" + std::to_string(record.bytes) + " from " +
                                              record.owner + " tsms=" + std::to_string(record.tsms) +
                                              " (no notice UI yet, R2)");
        return;
    case Kind::declineOther:
        if (debug)
            appLog().log(LogLevel::debug, "relay: decline " + record.reason + " from " + record.owner +
                                              " tsms=" + std::to_string(record.tsms) + " (no notice UI yet, R2)");
        return;
    case Kind::ignored: return;
    }
}

}  // namespace varnoli::RelayIngest
