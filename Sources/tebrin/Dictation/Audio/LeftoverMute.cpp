/*
 * Checks for the record without following links, so even a dangling link counts as present, and
 * only then opens the output and lets OutputMute::recoverLeftover decide.
 */
#include "tebrin/Dictation/Audio/LeftoverMute.h"

#include "Platform/OutputVolume.h"
#include "tebrin/Dictation/Audio/OutputMute.h"
#include "tebrin/Foundations/Paths.h"

namespace varnoli {

void recoverLeftoverOutputMute() {
    const auto folder = Paths::resolvedHome().home;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder / OutputMute::pendingFileName, error))) return;
    auto output = makePulseOutputVolume();
    OutputMute::recoverLeftover(*output, folder);
}

}  // namespace varnoli
