#include "tebrin/Dictation/Formatting/OnDeviceStream.h"

#include "Platform/BoundedJson.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace varnoli {
namespace {

int64_t count(const nlohmann::json& object, const char* name) {
    auto found = object.find(name);
    return found != object.end() && found->is_number() ? found->get<int64_t>() : 0;
}

double number(const nlohmann::json& object, const char* name) {
    auto found = object.find(name);
    return found != object.end() && found->is_number() ? found->get<double>() : 0;
}

void take(OnDeviceStream& stream, const nlohmann::json& event) {
    if (!event.is_object()) return;
    if (auto error = event.find("error"); error != event.end()) {
        const auto message = error->is_object() ? error->find("message") : error->end();
        stream.error = message != error->end() && message->is_string() ? message->get<std::string>()
                                                                        : std::string("the runtime sent an error");
        return;
    }
    if (auto timings = event.find("timings"); timings != event.end() && timings->is_object())
        stream.timings = OnDeviceBudget::Timings{count(*timings, "prompt_n"), number(*timings, "prompt_ms"),
                                                 count(*timings, "cache_n"), count(*timings, "predicted_n"),
                                                 number(*timings, "predicted_ms")};
    auto choices = event.find("choices");
    if (choices == event.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) return;
    const nlohmann::json& choice = (*choices)[0];
    if (auto reason = choice.find("finish_reason"); reason != choice.end() && reason->is_string())
        stream.finishReason = reason->get<std::string>();
    auto delta = choice.find("delta");
    if (delta == choice.end() || !delta->is_object()) return;
    if (auto content = delta->find("content"); content != delta->end() && content->is_string())
        stream.text += content->get_ref<const std::string&>();
}

}  // namespace

OnDeviceStream OnDeviceStream::read(const std::string& body) {
    OnDeviceStream stream;
    constexpr std::string_view data = "data:";
    for (size_t start = 0; start < body.size();) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        std::string_view line(body.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.starts_with(data)) continue;
        line.remove_prefix(data.size());
        if (line.starts_with(' ')) line.remove_prefix(1);
        if (line == "[DONE]") break;
        take(stream, BoundedJson::parse(line));
        if (stream.error) break;
    }
    return stream;
}

std::string OnDeviceStream::asCompletionBody() const {
    nlohmann::json choice = {{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}};
    choice["finish_reason"] = finishReason ? nlohmann::json(*finishReason) : nlohmann::json(nullptr);
    return nlohmann::json{{"choices", nlohmann::json::array({choice})}}.dump(-1, ' ', false,
                                                                         nlohmann::json::error_handler_t::replace);
}

}  // namespace varnoli
