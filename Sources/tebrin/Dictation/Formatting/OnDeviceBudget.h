#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace varnoli {

// How long an on-device request may take and how long its answer may be. The time follows what
// this computer was seen to do, so that a slow or busy processor is given the time it needs, while a
// runtime that stops answering is still found out by its silence (`hungSeconds`).
namespace OnDeviceBudget {

// Tokens per second, from the runtime's own timings; none until measured.
struct Speeds {
    std::optional<double> reading;  // prompt tokens
    std::optional<double> writing;  // answer tokens
};

// The runtime's timings of one request.
struct Timings {
    int64_t promptTokens = 0;  // read for this request
    double promptMs = 0;
    int64_t cachedTokens = 0;  // taken from what an earlier request had read
    int64_t answerTokens = 0;
    double answerMs = 0;
};

inline constexpr int64_t maxAnswerTokens = 2048;
inline constexpr double margin = 4;
// No byte for this long (not even the progress of reading the prompt): the runtime is hung.
inline constexpr double hungSeconds = 20;
// Before a measurement: a laptop's processor under load.
inline constexpr double assumedReading = 20;
inline constexpr double assumedWriting = 4;

// An upper estimate of a text's tokens: its characters (a token of the multilingual vocabulary
// is one character or more).
size_t estimatedTokens(const std::string& text);
// Room for an answer about as long as the prompt, never more than `maxAnswerTokens`.
int64_t answerTokenLimit(const std::string& prompt);
// The caller's limit at the least; otherwise the measured (or assumed) time to read the unread
// prompt and write the longest answer, times the margin.
double deadlineSeconds(const Speeds& speeds, size_t unreadPromptTokens, int64_t answerTokens, double floorSeconds);
// The speeds after a request: a measurement replaces the last one when it counted enough tokens
// to say something.
Speeds measured(Speeds before, const Timings& timings);

}  // namespace OnDeviceBudget
}  // namespace varnoli
