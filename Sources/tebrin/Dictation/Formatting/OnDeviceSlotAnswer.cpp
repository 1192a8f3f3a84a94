#include "tebrin/Dictation/Formatting/OnDeviceSlotAnswer.h"

#include "Platform/BoundedJson.h"

#include <nlohmann/json.hpp>

namespace varnoli {
namespace {

template <typename Number>
std::optional<Number> number(const nlohmann::json& object, const std::string& name) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(name);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<Number>();
}

std::optional<std::string> errorMessage(const nlohmann::json& answer) {
    if (!answer.is_object()) return std::nullopt;
    auto error = answer.find("error");
    if (error == answer.end() || !error->is_object()) return std::nullopt;
    auto message = error->find("message");
    if (message == error->end() || !message->is_string()) return std::nullopt;
    return message->get<std::string>();
}

}  // namespace

OnDeviceSlotAnswer OnDeviceSlotAnswer::read(const std::string& action, int status, const std::string& body) {
    const nlohmann::json answer = BoundedJson::parse(body);
    OnDeviceSlotAnswer read;
    if (status != 200 || !answer.is_object()) {
        read.error = errorMessage(answer).value_or(status == 200 ? "the runtime's answer did not read"
                                                                 : "the runtime answered " + std::to_string(status));
        return read;
    }
    const bool saved = action == "save";
    read.tokens = number<int64_t>(answer, saved ? "n_saved" : "n_restored").value_or(0);
    read.bytes = number<int64_t>(answer, saved ? "n_written" : "n_read").value_or(-1);
    const auto timings = answer.find("timings");
    if (timings != answer.end()) read.milliseconds = number<double>(*timings, saved ? "save_ms" : "restore_ms").value_or(0);
    return read;
}

}  // namespace varnoli
