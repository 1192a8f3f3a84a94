#include "tebrin/Dictation/Rules/WrappingQuote.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Foundations/Logger.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace varnoli::WrappingQuote {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> pairs = {
    {{"「", "」"}, {"『", "』"}, {"“", "”"}, {"\"", "\""}}};
constexpr std::array<std::string_view, 7> trailingStops = {"。", "．", ".", "！", "!", "？", "?"};

}  // namespace

std::optional<std::string> unwrapped(const std::string& text) {
    const std::string trimmedText = trimmed(text);
    const SplitText split(trimmedText);
    CharacterList characters = split.written();
    std::string stop;
    if (!characters.empty() && std::find(trailingStops.begin(), trailingStops.end(), characters.back()) != trailingStops.end()) {
        stop = characters.back();
        characters.pop_back();
    }
    if (characters.size() < 3) return std::nullopt;
    for (const auto& [opening, closing] : pairs) {
        if (characters.front() != opening || characters.back() != closing) continue;
        auto inner = std::vector<std::string>(characters.begin() + 1, characters.end() - 1);
        if (std::find(inner.begin(), inner.end(), std::string(closing)) != inner.end()) return std::nullopt;
        std::string body;
        for (const std::string& character : inner) body += character;
        body = trimmed(body);
        if (body.empty()) return std::nullopt;
        return body + stop;
    }
    return std::nullopt;
}

std::string stripped(const std::string& text) {
    std::optional<std::string> inner = unwrapped(text);
    if (!inner) return text;
    appLog().log(LogLevel::info, "stripped a wrapping quote pair from the transcript [" +
                                     std::to_string(SplitText(*inner).size()) + " chars]");
    return *inner;
}

}  // namespace varnoli::WrappingQuote
