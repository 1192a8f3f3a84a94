#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnoli {

// "%41%20b" -> "A b": every "%" followed by two hexadecimal digits becomes that byte; a "+" stays a
// "+". None when a "%" is not followed by two hexadecimal digits. The bytes are not checked to be
// UTF-8: callers that need text check that themselves.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace varnoli
