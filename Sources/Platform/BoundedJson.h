#pragma once
#include <nlohmann/json_fwd.hpp>

#include <string_view>

// JSON read from outside the process: sockets, documents, files in the data folder, settings.
// Copying, comparing and printing a JSON value recurse once per level of nesting, so a small
// document nested thousands of levels deep would overflow a thread's stack. Such a document is
// refused while it is parsed, before any value of it exists.
namespace varnoli::BoundedJson {

// Arrays and objects may nest this deep; one level more makes a document malformed.
inline constexpr int maxDepth = 128;

// The parsed value, or a discarded value (`is_discarded()`) when `text` is not JSON or nests
// deeper than `maxDepth`.
nlohmann::json parse(std::string_view text);

}  // namespace varnoli::BoundedJson
