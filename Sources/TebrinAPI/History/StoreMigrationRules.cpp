#include "TebrinAPI/History/StoreMigrationRules.h"

#include "TebrinAPI/History/ContentID.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace varnoli::StoreMigration {
using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 14> expectedToChange = {
    "ts", "firstTs", "id", "src", "path", "paths", "name", "tsms", "firstTsms", "cid", "owner", "uid", "files", "size"};

const json* member(const json& row, std::string_view key) {
    if (!row.is_object()) return nullptr;
    auto found = row.find(key);
    return found == row.end() ? nullptr : &*found;
}

std::optional<int64_t> positive(const json& row, std::string_view key) {
    auto value = integer(member(row, key));
    if (value && *value > 0) return value;
    return std::nullopt;
}

// Seconds to milliseconds; a product beyond the 64-bit range reads as nothing.
std::optional<int64_t> secondsToMilliseconds(std::optional<int64_t> seconds) {
    if (!seconds || *seconds > std::numeric_limits<int64_t>::max() / 1000) return std::nullopt;
    return *seconds * 1000;
}

std::string nonEmptyText(const json* value) {
    if (value && value->is_string()) return value->get<std::string>();
    return {};
}

std::string printed(const json* value) {
    if (!value || value->is_null()) return "nil";
    if (value->is_string()) return value->get<std::string>();
    return value->dump();
}

int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return a > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

int64_t firstTimeForMerge(const json& row) {
    if (auto first = integer(member(row, "firstTsms"))) return *first;
    if (auto time = integer(member(row, "tsms"))) return *time;
    return 0;
}

json merged(const json& earlier, const json& later) {
    json row = later;
    int64_t first = std::min(firstTimeForMerge(earlier), firstTimeForMerge(later));
    if (first < 1) row.erase("firstTsms");
    else row["firstTsms"] = first;
    row["copyCount"] = saturatingAdd(integer(member(earlier, "copyCount")).value_or(1),
                                     integer(member(later, "copyCount")).value_or(1));
    if (!row.contains("pin") && earlier.contains("pin")) row["pin"] = earlier.at("pin");
    if (std::string uid = nonEmptyText(member(earlier, "uid")); !uid.empty()) row["uid"] = uid;
    for (const char* key : {"app", "bundleId", "ocrText", "width", "height", "types"})
        if (!row.contains(key) && earlier.contains(key)) row[key] = earlier.at(key);
    return row;
}

}  // namespace

std::string unresolvedCID(std::string_view kind, std::string_view uid) {
    std::string bytes(unresolvedMarker);
    bytes += uid;
    return ContentID::of(kind, bytes);
}

bool isUnresolvedCID(std::string_view cid, std::string_view kind, std::string_view uid) {
    return cid == unresolvedCID(kind, uid);
}

bool isSchemaRow(const json& row) {
    return integer(member(row, "tsms")).has_value() && ContentID::isCID(member(row, "cid"));
}

std::optional<int64_t> integer(const json* value) {
    if (!value) return std::nullopt;
    switch (value->type()) {
    case json::value_t::number_integer:
        return value->get<int64_t>();
    case json::value_t::number_unsigned: {
        uint64_t number = value->get<uint64_t>();
        if (number > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(number);
    }
    case json::value_t::number_float: {
        double number = value->get<double>();
        // 2^63 is exactly representable; every integral double below it and at or above -2^63 fits.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(number) || std::trunc(number) != number || number < -limit || number >= limit)
            return std::nullopt;
        return int64_t(number);
    }
    default:
        return std::nullopt;
    }
}

int64_t tsms(const json& row) {
    if (auto value = positive(row, "tsms")) return *value;
    if (auto value = secondsToMilliseconds(positive(row, "ts"))) return *value;
    return 0;
}

int64_t firstTsms(const json& row, int64_t fallback) {
    if (auto value = positive(row, "firstTsms")) return *value;
    if (auto value = secondsToMilliseconds(positive(row, "firstTs"))) return *value;
    return fallback;
}

std::vector<std::string> legacyPaths(const json& row) {
    std::vector<std::string> paths;
    if (const json* list = member(row, "paths"); list && list->is_array())
        for (const json& element : *list)
            if (element.is_string()) paths.push_back(element.get<std::string>());
    if (!paths.empty()) return paths;
    if (const json* path = member(row, "path"); path && path->is_string()) return {path->get<std::string>()};
    return {};
}

json skeleton(const json& row, std::string_view owner, std::string_view uid) {
    json result = row.is_object() ? row : json::object();
    for (std::string_view key : retiredFields) result.erase(std::string(key));
    int64_t time = tsms(row);
    result["tsms"] = time;
    result["firstTsms"] = firstTsms(row, time);
    std::string ownUid = nonEmptyText(member(row, "uid"));
    result["uid"] = ownUid.empty() ? std::string(uid) : ownUid;
    result["owner"] = std::string(owner);
    return result;
}

std::vector<std::string> verify(const std::vector<json>& oldRows, const std::vector<json>& newRows) {
    if (oldRows.size() != newRows.size())
        return {"row count changed: " + std::to_string(oldRows.size()) + " -> " + std::to_string(newRows.size())};
    std::vector<std::string> problems;
    for (size_t i = 0; i < oldRows.size(); ++i) {
        const json& before = oldRows[i];
        const json& after = newRows[i];
        std::string p = "row " + std::to_string(i + 1);
        if (before.is_object())
            for (const auto& [key, value] : before.items()) {
                if (std::find(expectedToChange.begin(), expectedToChange.end(), key) != expectedToChange.end()) continue;
                const json* now = member(after, key);
                if (!now || *now != value) problems.push_back(p + ": field '" + key + "' changed");
            }
        if (!ContentID::isCID(member(after, "cid"))) problems.push_back(p + ": cid is not sha256:<64 hex>");
        int64_t expected = tsms(before);
        const json* time = member(after, "tsms");
        if (integer(time) != expected)
            problems.push_back(p + ": tsms is " + printed(time) + ", expected " + std::to_string(expected));
        for (std::string_view key : retiredFields)
            if (member(after, key)) problems.push_back(p + ": retired field '" + std::string(key) + "' survived");
        if (nonEmptyText(member(after, "owner")).empty()) problems.push_back(p + ": owner is empty");
        if (nonEmptyText(member(after, "uid")).empty()) problems.push_back(p + ": uid is empty");
    }
    return problems;
}

std::vector<json> collapseDuplicates(const std::vector<json>& rows) {
    std::map<std::string, json> kept;
    std::vector<std::string> order;
    for (const json& row : rows) {
        std::string cid = nonEmptyText(member(row, "cid"));
        auto found = kept.find(cid);
        if (found == kept.end()) {
            kept.emplace(cid, row);
            order.push_back(cid);
            continue;
        }
        found->second = merged(found->second, row);
        order.erase(std::find(order.begin(), order.end(), cid));
        order.push_back(cid);
    }
    std::vector<json> result;
    result.reserve(order.size());
    for (const std::string& cid : order) result.push_back(std::move(kept[cid]));
    return result;
}

}  // namespace varnoli::StoreMigration
