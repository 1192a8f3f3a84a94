#include "TebrinAPI/Pins/PinsDocument.h"

#include "Platform/BoundedJson.h"
#include "TebrinAPI/Pins/JsonFields.h"

#include <cstdio>
#include <ctime>

namespace varnoli {
namespace {

using nlohmann::json;

// Any missing required member or member of the wrong type leaves the pin malformed.
std::optional<PortableImage> readImage(const json& object) {
    if (!object.is_object()) return std::nullopt;
    auto types = object.find("types");
    if (types == object.end() || !types->is_object()) return std::nullopt;
    PortableImage image;
    for (const auto& [type, encoded] : types->items()) {
        if (!encoded.is_string()) return std::nullopt;
        image.types[type] = encoded.get<std::string>();
    }
    auto width = JsonFields::integer(object, "width", false);
    auto height = JsonFields::integer(object, "height", false);
    if (!width.present || !height.present) return std::nullopt;
    image.width = width.value;
    image.height = height.value;
    return image;
}

PortablePin readPin(const json& object) {
    if (!object.is_object()) return PortablePin::malformed();
    auto key = JsonFields::text(object, "key", true);
    auto kind = JsonFields::text(object, "kind", true);
    auto text = JsonFields::text(object, "text", false);
    auto name = JsonFields::text(object, "name", false);
    auto cid = JsonFields::text(object, "cid", true);
    if (!key.present || !kind.present || !text.present || !name.present || !cid.present) {
        return PortablePin::malformed();
    }
    std::optional<PortableImage> image;
    if (auto found = object.find("image"); found != object.end() && !found->is_null()) {
        image = readImage(*found);
        if (!image) return PortablePin::malformed();
    }
    return {*key.value, *kind.value, text.value, std::move(image), name.value, *cid.value};
}

json pinJson(const PortablePin& pin) {
    json object = {{"key", pin.key}, {"kind", pin.kind}, {"cid", pin.cid}};
    if (pin.text) object["text"] = *pin.text;
    if (pin.name) object["name"] = *pin.name;
    if (pin.image) {
        json& image = object["image"] = json::object({{"types", pin.image->types}});
        if (pin.image->width) image["width"] = *pin.image->width;
        if (pin.image->height) image["height"] = *pin.image->height;
    }
    return object;
}

}  // namespace

PinsDocument::PinsDocument(std::chrono::system_clock::time_point exportedAt, std::optional<std::string> app,
                           std::vector<PortablePin> pins)
    : exportedAt(timestamp(exportedAt)), app(std::move(app)), pins(std::move(pins)) {}

std::string PinsDocument::timestamp(std::chrono::system_clock::time_point moment) {
    auto seconds = std::chrono::floor<std::chrono::seconds>(moment);
    std::time_t time = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::variant<PinsDocument, PinsDocument::ReadError> PinsDocument::decode(std::string_view bytes) {
    if (bytes.size() > maxBytes) return ReadError::tooLarge();
    json parsed = BoundedJson::parse(bytes);
    if (parsed.is_discarded() || !parsed.is_object() || parsed.empty()) return ReadError::notPinsFile();
    auto format = parsed.find("format");
    if (format == parsed.end() || !format->is_string() || *format != formatName) return ReadError::notPinsFile();
    auto version = parsed.find("version");
    std::optional<int64_t> number = version == parsed.end() ? std::nullopt : JsonFields::integral(*version);
    if (!number) return ReadError::notPinsFile();
    if (*number > currentVersion) return ReadError::newerVersion(*number);

    PinsDocument document;
    if (auto list = parsed.find("pins"); list != parsed.end() && list->is_array()) {
        for (const json& element : *list) document.pins.push_back(readPin(element));
    }
    if (auto app = parsed.find("app"); app != parsed.end() && app->is_string()) document.app = app->get<std::string>();
    if (auto at = parsed.find("exportedAt"); at != parsed.end() && at->is_string()) {
        document.exportedAt = at->get<std::string>();
    }
    return document;
}

std::optional<std::string> PinsDocument::encoded() const {
    json object = {{"format", format}, {"version", version}, {"exportedAt", exportedAt}};
    if (app) object["app"] = *app;
    json& list = object["pins"] = json::array();
    for (const PortablePin& pin : pins) list.push_back(pinJson(pin));
    try {
        return object.dump(2);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace varnoli
