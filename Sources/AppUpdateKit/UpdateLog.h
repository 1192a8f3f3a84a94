#pragma once
#include <functional>
#include <string>

namespace varnoli {

// How the update kit reports problems without knowing the application's logger: hooks the program
// entry points at its log before anything else runs. A message goes nowhere while its hook is unset.
// The hooks are defined in one place (UpdateLog.cpp), so that the whole program's two libraries
// share them.
struct UpdateLog {
    using Hook = std::function<void(const std::string&)>;
    static Hook info;
    static Hook error;
    static Hook debug;
    static void reportError(const std::string& text) {
        if (error) error(text);
    }
};

}  // namespace varnoli
