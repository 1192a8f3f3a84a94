#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {

class DemoSession;

// The outcome self-check's shared state: its event loop and the failures its checks collect.
struct OutcomeDemo {
    DemoSession& session;
    std::vector<std::string> failures;
};

// The sections that run real parts: the caret probe, a cancel after translation, a service cancelled
// while it transcribes, and the one-shot sticky-note request.
void runOutcomeDemoServices(OutcomeDemo& demo, double seconds);

// A canonical WAV of `seconds` of 16 kHz mono 16-bit silence, "varnoli-silence-<UUID>.wav" in the
// temporary folder; none when it cannot be written.
std::optional<std::filesystem::path> writeSilentWAV(int seconds);

}  // namespace varnoli
