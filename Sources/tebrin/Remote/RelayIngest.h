#pragma once
#include "tebrin/Remote/RelayWire.h"

#include <cstdint>

namespace varnoli {

class History;

// What a relayed record does to the history: a text copied on the remote machine becomes a row
// owned by that machine; declines are only logged.
namespace RelayIngest {

// How far ahead of our clock a peer's copy time may lie; later times are brought back to it, so
// that a wrong clock cannot keep a row on top of the history.
inline constexpr int64_t maxClockSkewMs = 60'000;

void handle(const RelayWire::InboundRecord& record, History& history, int64_t nowMs);

}  // namespace RelayIngest
}  // namespace varnoli
