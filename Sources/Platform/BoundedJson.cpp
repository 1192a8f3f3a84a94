#include "Platform/BoundedJson.h"

#include <nlohmann/json.hpp>

namespace varnoli::BoundedJson {

nlohmann::json parse(std::string_view text) {
    using json = nlohmann::json;
    // The parser itself keeps its nesting on the heap; the callback discards the first container
    // past the limit (and so everything inside it), and the flag turns the whole result away.
    bool tooDeep = false;
    auto bounded = [&tooDeep](int depth, json::parse_event_t event, json&) {
        bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (opens && depth >= maxDepth) tooDeep = true;
        return !tooDeep;
    };
    json parsed = json::parse(text.begin(), text.end(), bounded, /*allow_exceptions=*/false);
    if (tooDeep) return json(json::value_t::discarded);
    return parsed;
}

}  // namespace varnoli::BoundedJson
