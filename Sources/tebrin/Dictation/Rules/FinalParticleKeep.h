#pragma once
#include <string>

// Puts the sentence-final particles of a formatted Japanese dictation ("よ", "ね", "よね" …) back as
// they were said: where the model changed, dropped or added only the particle, the spoken ending
// returns; where it made a plain sentence polite, the polite form stays and a spoken particle that
// may follow a polite ending is attached.
namespace varnoli::FinalParticleKeep {

struct Restored {
    std::string text;
    int count = 0;  // sentences changed
};

// True for an empty prompt (the shipped one is then used) and for the standard and filler-only
// presets; false for the written preset and a prompt of the user's own.
bool applies(const std::string& systemPrompt, const std::string& language);
// The formatted text with the spoken endings restored, compared sentence by sentence with the text
// before formatting; the formatted text itself and 0 when nothing changed.
Restored restored(const std::string& formatted, const std::string& beforeFormatting);

}  // namespace varnoli::FinalParticleKeep
