/*
 * Opens libpulse and libsoxr separately, each on first use, and hands out their function tables.
 */
#include "Platform/linux/PulseLibrary.h"

namespace varnoli::pulse {
namespace {

const dynamic::Opened<Library>& opened() {
    // Initialised once, even with concurrent callers. A failure is kept too, so later calls do not
    // try again.
    static const auto library = dynamic::openTable<Library>("libpulse.so.0", VARNOLI_LOOK_UP_ALL(VARNOLI_PULSE_FUNCTIONS));
    return library;
}

}  // namespace

const Library* openLibrary() { return opened().table ? &*opened().table : nullptr; }

const Library& library() { return *openLibrary(); }

const std::string& libraryFailure() { return opened().failure; }

const Resampler* resampler() {
    static const auto library = dynamic::openTable<Resampler>("libsoxr.so.0", VARNOLI_LOOK_UP_ALL(VARNOLI_SOXR_FUNCTIONS));
    return library.table ? &*library.table : nullptr;
}

}  // namespace varnoli::pulse
