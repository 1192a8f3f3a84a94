#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

// Credential patterns and the masking of text that holds credentials: API keys, access tokens,
// connection URLs with passwords, private keys. A masked credential keeps its vendor prefix
// (`hint` characters) and loses the rest to "****".
namespace varnoli::SecretPatterns {

struct Pattern {
    std::string kind;
    std::shared_ptr<const icu::RegexPattern> regex;  // ICU syntax, no options
    int hint = 0;  // leading characters of a match left visible
    bool freeStart = true;  // not directly after an ASCII letter, digit or "_"
    int group = 0;          // the capture group that is the credential (0: the whole match)
    std::vector<std::string> anchors;  // a match holds one of these; none: any text may match
};

struct Redaction {
    std::string text;
    std::optional<std::string> kind;  // the first masked credential's kind; none when nothing was masked
    bool isRedacted() const { return kind.has_value(); }
};

// The table in its fixed order (the order decides between equal matches), built once.
const std::vector<Pattern>& all();
Redaction redact(std::string_view text);
std::optional<std::string> kind(std::string_view text);

}  // namespace varnoli::SecretPatterns
