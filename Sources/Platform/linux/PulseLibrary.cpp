#include "Platform/linux/PulseLibrary.h"

#include "Platform/linux/DynamicLibrary.h"

#include <optional>
#include <string>

namespace varnoli::pulse {
namespace {

std::string failure;  // written once, by the first openLibrary()

std::optional<Library> load() {
    std::string reason;
    void* handle = dynamic::open("libpulse.so.0", reason);
    if (!handle) {
        failure = "the sound server's library could not be loaded: " + reason;
        return std::nullopt;
    }
    Library functions;
    bool all = true;
#define VARNOLI_PULSE_LOOK_UP(name) all = dynamic::lookUp(handle, #name, functions.name) && all;
    VARNOLI_PULSE_FUNCTIONS(VARNOLI_PULSE_LOOK_UP)
#undef VARNOLI_PULSE_LOOK_UP
    if (!all) {
        failure = "the sound server's library libpulse.so.0 lacks a function this program calls";
        ::dlclose(handle);
        return std::nullopt;
    }
    return functions;  // the library stays open for the rest of the process
}

}  // namespace

const Library* openLibrary() {
    static const std::optional<Library> opened = load();
    return opened ? &*opened : nullptr;
}

const Library& library() { return *openLibrary(); }

const std::string& libraryFailure() {
    openLibrary();
    return failure;
}

}  // namespace varnoli::pulse
