#include "tebrin/Settings/Config.h"

#include "Platform/PreferencesStore.h"
#include "Platform/XdgDirs.h"
#include "TebrinAPI/Foundations/Text.h"

#include <cstdio>
#include <cstdlib>

namespace varnoli {
namespace {

// The settings cannot work without their domain, and falling back to another domain could touch
// the user's real settings, so the process stops here. The log is not used: it reads the domain.
[[noreturn]] void stopWithoutDomain(const std::string& message) {
    std::fputs(("varnoli: fatal error: " + message + "\n").c_str(), stderr);
    std::_Exit(1);
}

ResolvedDefaults chooseDomain() {
    std::string suite = trimmed(xdg::environment("TEBRIN_DEFAULTS_SUITE").value_or(""));
    if (!suite.empty()) {
        auto store = openPreferencesDomain(suite);
        if (!store)
            stopWithoutDomain("TEBRIN_DEFAULTS_SUITE=\"" + suite +
                              "\" is not a usable preferences suite name; refusing to fall back to the real settings "
                              "domain");
        return {store.release(), suite};  // kept for the whole process
    }
    // Whether the program runs from its installed prefix or from elsewhere (the build tree, a copied
    // binary), the application's domain is the same file here, so both read the same settings.
    auto store = openApplicationPreferences();
    if (!store) stopWithoutDomain(std::string("could not open the preferences domain ") + applicationPreferencesDomain);
    return {store.release(), applicationPreferencesDomain};
}

}  // namespace

const ResolvedDefaults& Config::resolvedDefaults() {
    static const ResolvedDefaults pair = chooseDomain();
    return pair;
}

}  // namespace varnoli
