#include "TebrinAPI/Pins/PinSyncTombstone.h"

#include "TebrinAPI/Pins/JsonFields.h"

namespace varnoli {
namespace {

template <class Json>
std::optional<PinSyncTombstone> read(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    auto key = JsonFields::text(object, "key", true);
    auto rev = JsonFields::integer(object, "rev", true);
    auto by = JsonFields::text(object, "by", true);
    auto at = JsonFields::integer(object, "at", true);
    if (!key.present || !rev.present || !by.present || !at.present) return std::nullopt;
    return PinSyncTombstone{*key.value, *rev.value, *by.value, *at.value};
}

}  // namespace

nlohmann::ordered_json PinSyncTombstone::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["key"] = key;
    object["rev"] = rev;
    object["by"] = by;
    object["at"] = at;
    return object;
}

std::optional<PinSyncTombstone> PinSyncTombstone::fromJson(const nlohmann::json& object) { return read(object); }
std::optional<PinSyncTombstone> PinSyncTombstone::fromJson(const nlohmann::ordered_json& object) { return read(object); }

}  // namespace varnoli
