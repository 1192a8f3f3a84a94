/*
 * Pairs preset names with their shipped texts and finds the name again by comparing texts. resolve
 * walks the lists that texts builds, language by language, with both sides normalised, so edits to
 * line ends alone do not make a prompt custom.
 */
#include "tebrin/Settings/FormatPromptPreset.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Settings/DefaultResources.h"

namespace varnoli::FormatPromptPreset {
namespace {

// CR LF and CR read as LF, then trimmed.
std::string normalised(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR before an LF is dropped because the LF is copied next; a lone CR becomes an LF, so
        // "a\r\nb\rc" gives "a\nb\nc".
        if (text[i] != '\r') out += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != '\n') out += '\n';
    }
    return trimmed(out);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> texts(const std::string& language) {
    using namespace DefaultResources;
    return {{"standard", shippedText(promptTexts(), promptGeneric(), language)},
            {"written", shippedText(promptWrittenTexts(), promptWrittenGeneric(), language)},
            {"filler_only", shippedText(promptFillerOnlyTexts(), promptFillerOnlyGeneric(), language)}};
}

std::string resolve(const std::string& body, const std::string& language) {
    const std::string b = normalised(body);
    // The caller's own language comes first, so its preset name wins over a match in another
    // language.
    std::vector<std::string> languages{language};
    for (const std::string& other : DefaultResources::promptLanguages()) languages.push_back(other);
    for (const std::string& each : languages)
        for (const auto& [name, text] : texts(each))
            if (normalised(text) == b) return name;
    if (b == normalised(DefaultResources::retiredPromptJA())) return "standard";
    return "custom";
}

}  // namespace varnoli::FormatPromptPreset
