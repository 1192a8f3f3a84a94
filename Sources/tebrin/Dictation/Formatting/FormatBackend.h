#pragma once
#include <string>
#include <string_view>

namespace varnoli {

// The formatting backend a "format_backend" text really uses ("auto" is "apple").
std::string resolveBackend(std::string_view formatBackend);

}  // namespace varnoli
