#pragma once
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Rules for telling current history rows from rows of the older form and for converting the
// latter: time fields, retired fields, the converted row's skeleton, the marked identifier of a
// row whose content can no longer be read, the check of a conversion and the merge of rows that
// turn out to hold the same content. Rows are parsed JSON objects, so old and new forms both fit.
namespace varnoli::StoreMigration {

// "sorven-clip/unresolved-at-migration" and one 0x00 byte: no row's content begins with it.
inline constexpr std::string_view unresolvedMarker{"sorven-clip/unresolved-at-migration\0", 36};
inline constexpr std::array<std::string_view, 7> retiredFields = {"ts", "firstTs", "id", "src", "path", "paths", "name"};

// The content identifier of kind `kind` over the marker followed by the uid.
std::string unresolvedCID(std::string_view kind, std::string_view uid);
bool isUnresolvedCID(std::string_view cid, std::string_view kind, std::string_view uid);

// True when "tsms" reads as an integer and "cid" is a content identifier.
bool isSchemaRow(const nlohmann::json& row);

// A JSON number (not a boolean) whose value has no fractional part and fits a signed 64-bit
// integer; anything else, a number out of that range included, reads as nothing.
std::optional<int64_t> integer(const nlohmann::json* value);

// "tsms" when above 0, else "ts" (seconds) times 1000 when above 0 and in range, else 0.
int64_t tsms(const nlohmann::json& row);
// "firstTsms" when above 0, else "firstTs" times 1000 when above 0 and in range, else `fallback`.
int64_t firstTsms(const nlohmann::json& row, int64_t fallback);
// The text elements of "paths", else "path" as the one path, else nothing.
std::vector<std::string> legacyPaths(const nlohmann::json& row);
// The row without its retired fields, with millisecond times, a uid and the given owner.
nlohmann::json skeleton(const nlohmann::json& row, std::string_view owner, std::string_view uid);
// Problems of a conversion, old and new rows compared position by position; empty when none.
std::vector<std::string> verify(const std::vector<nlohmann::json>& oldRows, const std::vector<nlohmann::json>& newRows);
// One row per "cid": a later row absorbs the earlier one (counts added, earliest first time,
// uid and pin kept) and takes its position.
std::vector<nlohmann::json> collapseDuplicates(const std::vector<nlohmann::json>& rows);

}  // namespace varnoli::StoreMigration
