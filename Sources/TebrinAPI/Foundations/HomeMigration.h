#pragma once
#include <filesystem>
#include <string>
#include <variant>

namespace varnoli::HomeMigration {

// How the data folder was chosen.
struct Overridden {
    std::string home;  // TEBRIN_HOME's folder, as a path text
    bool operator==(const Overridden&) const = default;
};
struct Fresh {
    bool operator==(const Fresh&) const = default;
};
using Outcome = std::variant<Overridden, Fresh>;

struct Resolution {
    std::filesystem::path home;
    Outcome outcome;
};

}  // namespace varnoli::HomeMigration
