#pragma once
#include "TebrinAPI/Pins/PortablePin.h"

#include <optional>
#include <string>
#include <vector>

namespace varnoli {

// What an import applies: pins that become new rows, and rows already in the history that are to
// be pinned, optionally under a name.
struct PinImportRequest {
    struct Existing {
        std::string uid;
        std::optional<std::string> name;
    };
    std::vector<PortablePin> add;
    std::vector<Existing> existing;
};

}  // namespace varnoli
