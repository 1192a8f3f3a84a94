#pragma once
// The corrections the second listener looks for, over readings it has aligned.
#include "tebrin/Dictation/Recognition/SecondListener.h"

#include <cstdint>

namespace varnoli::SecondListener {

// Both readings as the corrections see them.
struct Readings {
    Characters raw;          // the platform's characters
    std::vector<Kept> kept;  // the platform's, normalised
    Characters apple;        // the characters of `kept`
    Characters whisperRaw;
    Characters whisper;      // whisper's, normalised
    Alignment alignment;
    bool whole = false;
};

struct Correction {
    Edit edit;
    Direction direction = Direction::toNegative;
};

struct PolarityFound {
    std::vector<Correction> taken;
    int declined = 0;
};

PolarityFound polarityCorrections(const Readings& readings);
std::vector<Edit> enoughEdits(const Readings& readings);
std::vector<Edit> countingEdits(const Readings& readings);

// The last `reach` normalised characters before `position`, or the first `reach` from it on.
Characters contextBefore(const Characters& raw, size_t position, size_t reach);
Characters contextAfter(const Characters& raw, size_t position, size_t reach);
// The characters from `from` up to `to`, joined.
std::string joinedText(const Characters& characters, size_t from = 0, size_t to = SIZE_MAX);
// The raw range of the kept characters [low, high) when their raw positions are consecutive.
std::optional<Edit> consecutiveRange(const std::vector<Kept>& kept, size_t low, size_t high);

}  // namespace varnoli::SecondListener
