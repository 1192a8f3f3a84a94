#pragma once
#include <string>
#include <vector>

namespace varnoli {

// One combination that more than one of the saved shortcuts and triggers claims: the combination
// as shown and the names of everything that claims it.
struct StandingKeyClash {
    std::string key;
    std::vector<std::string> names;
    friend bool operator==(const StandingKeyClash&, const StandingKeyClash&) = default;
};

}  // namespace varnoli
