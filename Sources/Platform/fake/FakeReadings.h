#pragma once
#include "Platform/Readings.h"

#include <map>
#include <string>

namespace varnoli {

// Readings from a table of whole texts; any other text has none.
class FakeReadings final : public Readings {
public:
    std::map<std::string, std::string, std::less<>> table;
    FakeReadings() = default;
    explicit FakeReadings(std::map<std::string, std::string, std::less<>> entries) : table(std::move(entries)) {}
    std::optional<std::string> reading(std::string_view text) override {
        auto found = table.find(text);
        if (found == table.end()) return std::nullopt;
        return found->second;
    }
};

}  // namespace varnoli
