#pragma once
#include <string>

namespace varnoli {

class PreferencesStore;

// The settings domain as a pair: the store and the domain's name.
struct ResolvedDefaults {
    PreferencesStore* store = nullptr;
    std::string domain;
};

struct Config {
    // Chosen once per process (TEBRIN_DEFAULTS_SUITE or "jp.varnoli.app"); a suite that cannot be
    // opened stops the program.
    static const ResolvedDefaults& resolvedDefaults();
};

}  // namespace varnoli
