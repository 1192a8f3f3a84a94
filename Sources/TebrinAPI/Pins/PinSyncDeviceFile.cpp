#include "TebrinAPI/Pins/PinSyncDeviceFile.h"

#include "Platform/BoundedJson.h"
#include "TebrinAPI/Pins/JsonFields.h"

namespace varnoli {
namespace {

using nlohmann::json;

// nlohmann::json keeps object members in a std::map, so every level comes out in sorted key order.
json recordJson(const PinSyncRecord& record) {
    json object = {{"key", record.key}, {"rev", record.rev}, {"by", record.by}, {"kind", record.kind},
                   {"pos", record.pos}, {"cid", record.cid}, {"updatedAt", record.updatedAt}};
    if (record.text) object["text"] = *record.text;
    if (record.types) object["types"] = *record.types;
    if (record.width) object["width"] = *record.width;
    if (record.height) object["height"] = *record.height;
    if (record.name) object["name"] = *record.name;
    return object;
}

json tombstoneJson(const PinSyncTombstone& tombstone) {
    return {{"key", tombstone.key}, {"rev", tombstone.rev}, {"by", tombstone.by}, {"at", tombstone.at}};
}

// A present member that is not an object of texts fails; missing or null is absent.
JsonFields::Field<std::map<std::string, std::string>> typesOf(const json& object) {
    auto found = object.find("types");
    if (found == object.end() || found->is_null()) return {true, std::nullopt};
    if (!found->is_object()) return {};
    std::map<std::string, std::string> types;
    for (const auto& [type, name] : found->items()) {
        if (!name.is_string()) return {};
        types[type] = name.get<std::string>();
    }
    return {true, types};
}

std::optional<PinSyncRecord> readRecord(const json& object) {
    if (!object.is_object()) return std::nullopt;
    auto key = JsonFields::text(object, "key", true);
    auto rev = JsonFields::integer(object, "rev", true);
    auto by = JsonFields::text(object, "by", true);
    auto kind = JsonFields::text(object, "kind", true);
    auto text = JsonFields::text(object, "text", false);
    auto types = typesOf(object);
    auto width = JsonFields::integer(object, "width", false);
    auto height = JsonFields::integer(object, "height", false);
    auto name = JsonFields::text(object, "name", false);
    auto pos = JsonFields::text(object, "pos", true);
    auto cid = JsonFields::text(object, "cid", true);
    auto updatedAt = JsonFields::integer(object, "updatedAt", true);
    if (!key.present || !rev.present || !by.present || !kind.present || !text.present || !types.present ||
        !width.present || !height.present || !name.present || !pos.present || !cid.present || !updatedAt.present) {
        return std::nullopt;
    }
    return PinSyncRecord{*key.value, *rev.value, *by.value, *kind.value, text.value, types.value, width.value,
                         height.value, name.value, *pos.value, *cid.value, *updatedAt.value};
}

// Every element must read, or the list fails.
template <class T, class Read>
std::optional<std::vector<T>> readList(const json& object, const char* key, Read read) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return std::nullopt;
    std::vector<T> list;
    for (const json& element : *found) {
        std::optional<T> item = read(element);
        if (!item) return std::nullopt;
        list.push_back(std::move(*item));
    }
    return list;
}

std::optional<PinSyncDeviceFile> readFile(const json& object) {
    if (!object.is_object()) return std::nullopt;
    auto format = JsonFields::text(object, "format", true);
    auto version = JsonFields::integer(object, "version", true);
    auto deviceId = JsonFields::text(object, "deviceId", true);
    auto nonce = JsonFields::text(object, "instanceNonce", true);
    auto name = JsonFields::text(object, "name", true);
    auto lastMergedRev = JsonFields::integer(object, "lastMergedRev", true);
    auto retired = object.find("retired");
    auto writtenAt = JsonFields::integer(object, "writtenAt", true);
    auto pins = readList<PinSyncRecord>(object, "pins", readRecord);
    auto tombstones = readList<PinSyncTombstone>(
        object, "tombstones", [](const json& element) { return PinSyncTombstone::fromJson(element); });
    if (!format.present || !version.present || !deviceId.present || !nonce.present || !name.present ||
        !lastMergedRev.present || retired == object.end() || !retired->is_boolean() || !writtenAt.present || !pins ||
        !tombstones) {
        return std::nullopt;
    }
    PinSyncDeviceFile file(*deviceId.value, *nonce.value, *name.value, *lastMergedRev.value, retired->get<bool>(),
                           *writtenAt.value, std::move(*pins), std::move(*tombstones));
    file.format = *format.value;
    file.version = *version.value;
    return file;
}

}  // namespace

PinSyncDeviceFile::PinSyncDeviceFile(std::string deviceId, std::string instanceNonce, std::string name,
                                     int64_t lastMergedRev, bool retired, int64_t writtenAt,
                                     std::vector<PinSyncRecord> pins, std::vector<PinSyncTombstone> tombstones)
    : deviceId(std::move(deviceId)), instanceNonce(std::move(instanceNonce)), name(std::move(name)),
      lastMergedRev(lastMergedRev), retired(retired), writtenAt(writtenAt), pins(std::move(pins)),
      tombstones(std::move(tombstones)) {}

std::optional<PinSyncDeviceFile> PinSyncDeviceFile::decode(std::string_view bytes) {
    json parsed = BoundedJson::parse(bytes);
    if (parsed.is_discarded()) return std::nullopt;
    std::optional<PinSyncDeviceFile> file = readFile(parsed);
    if (!file || file->format != formatName || file->version > currentVersion || file->deviceId.empty()) {
        return std::nullopt;
    }
    return file;
}

std::optional<std::string> PinSyncDeviceFile::encoded() const {
    json object = {{"format", format},       {"version", version},   {"deviceId", deviceId},
                   {"instanceNonce", instanceNonce}, {"name", name}, {"lastMergedRev", lastMergedRev},
                   {"retired", retired},     {"writtenAt", writtenAt}};
    json& pinList = object["pins"] = json::array();
    for (const PinSyncRecord& record : pins) pinList.push_back(recordJson(record));
    json& tombstoneList = object["tombstones"] = json::array();
    for (const PinSyncTombstone& tombstone : tombstones) tombstoneList.push_back(tombstoneJson(tombstone));
    try {
        return object.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace varnoli
