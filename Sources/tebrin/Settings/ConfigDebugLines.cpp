#include "tebrin/Settings/Config.h"

#include "tebrin/Settings/ConfigFields.h"

#include <cctype>

// The settings record in log lines. These lines go to a log file that users attach to reports, so
// secrets that settings may carry (a key in a URL's query or user part, a token pasted into a
// field) are written as "<redacted>".
namespace varnoli {
namespace {
using namespace config_fields;

constexpr const char* redacted = "<redacted>";

// Drops the user part and the query of a URL ("https://user:key@host/v1?key=..." becomes
// "https://<redacted>@host/v1?<redacted>"); other texts stay as they are.
std::string withoutURLSecrets(const std::string& text) {
    size_t scheme = text.find("://");
    if (scheme == std::string::npos || scheme == 0) return text;
    for (size_t i = 0; i < scheme; ++i)
        if (!std::isalnum(static_cast<unsigned char>(text[i])) && text[i] != '+' && text[i] != '-' && text[i] != '.')
            return text;
    std::string out = text;
    size_t authority = scheme + 3;
    size_t authorityEnd = out.find_first_of("/?#", authority);
    if (authorityEnd == std::string::npos) authorityEnd = out.size();
    size_t at = out.rfind('@', authorityEnd);
    if (at != std::string::npos && at >= authority) {
        out.replace(authority, at - authority, redacted);
        authorityEnd = out.find_first_of("/?#", authority);
        if (authorityEnd == std::string::npos) authorityEnd = out.size();
    }
    size_t query = out.find('?', authorityEnd);
    if (query != std::string::npos) {
        size_t fragment = out.find('#', query);
        out.replace(query + 1, (fragment == std::string::npos ? out.size() : fragment) - query - 1, redacted);
    }
    return out;
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// An API key or token: a known key prefix, or one long unbroken run of letters and digits that
// holds both, such as a key pasted into a text field.
bool looksSecret(const std::string& text) {
    for (std::string_view prefix : {"sk-", "sk_", "xoxb-", "xoxp-", "ghp_", "gho_", "github_pat_", "glpat-", "AKIA",
                                    "AIza", "Bearer ", "bearer "})
        if (startsWith(text, prefix) && text.size() >= prefix.size() + 8) return true;
    if (text.size() < 32) return false;
    bool letter = false, digit = false;
    for (unsigned char c : text) {
        if (std::isalpha(c)) letter = true;
        else if (std::isdigit(c)) digit = true;
        else if (c != '-' && c != '_') return false;
    }
    return letter && digit;
}

std::string shown(const std::string& text) { return looksSecret(text) ? redacted : withoutURLSecrets(text); }

// The display text of a field's value; `safe` hides secrets.
std::string displayText(const Config& config, const Member& member, bool safe) {
    auto text = [safe](const std::string& value) { return safe ? shown(value) : value; };
    return std::visit(
        [&]<class T>(T Config::*m) -> std::string {
            const T& value = config.*m;
            if constexpr (std::is_same_v<T, bool>) return value ? "true" : "false";
            else if constexpr (std::is_same_v<T, int64_t>) return std::to_string(value);
            else if constexpr (std::is_same_v<T, double>) return realText(value);
            else if constexpr (std::is_same_v<T, std::string>) return text(value);
            else if constexpr (std::is_same_v<T, StringList>) {
                std::string out = "[";
                for (size_t i = 0; i < value.size(); ++i) out += (i ? ", \"" : "\"") + text(value[i]) + "\"";
                return out + "]";
            } else if constexpr (std::is_same_v<T, StringMap>) {
                if (value.empty()) return "[:]";
                std::string out = "[";
                for (const auto& [key, element] : value)
                    out += (out.size() > 1 ? ", \"" : "\"") + key + "\": \"" + text(element) + "\"";
                return out + "]";
            } else {
                return std::string(caseName(value));
            }
        },
        member);
}

template <class Visit>
void eachField(Visit visit) {
    for (const Field& field : dictationFields()) visit(field);
    for (const Field& field : clipboardFields()) visit(field);
}

}  // namespace

std::string Config::debugDescriptionLine() const {
    std::string line;
    eachField([&](const Field& field) {
        if (!line.empty()) line += ' ';
        line += field.name + "=" + displayText(*this, field.member, true);
    });
    return line;
}

std::vector<std::string> Config::changes(const Config& old) const {
    std::vector<std::string> changed;
    eachField([&](const Field& field) {
        // Compared in full, shown without secrets: a changed key still shows as a change.
        if (displayText(old, field.member, false) == displayText(*this, field.member, false)) return;
        changed.push_back(field.name + ": " + displayText(old, field.member, true) + " → " +
                          displayText(*this, field.member, true));
    });
    return changed;
}

}  // namespace varnoli
