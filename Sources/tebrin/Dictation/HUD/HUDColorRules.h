#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

struct Config;

// How the configured text colour reads on the configured background, and the automatic text
// colour that follows a change of background.
namespace HUDColorRules {

// The colour that stands for the translucent glass background in contrast sums.
inline constexpr const char* glassReference = "#2A2A2A";

// At least 1; the appearance settings warn below 3.
double contrastRatio(const Config& config);
// The text colour to switch to after the background kind ("glass" or "solid") changed; none
// when the user chose the text colour or it is already the preferred one.
std::optional<std::string> textColor(std::string_view backgroundKind, const Config& config);

}  // namespace HUDColorRules
}  // namespace varnoli
