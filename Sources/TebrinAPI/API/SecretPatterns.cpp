#include "TebrinAPI/API/SecretPatterns.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

namespace varnoli::SecretPatterns {
namespace {

// Rows marked FREE match only where the preceding character is no ASCII letter, digit or "_", so a
// credential inside a longer identifier is left alone. The test runs on each match (see free()) and
// not as a look-behind in the expression, which would keep the engine from skipping ahead to the
// pattern's first literal characters.
#define FREE "\x01"

struct Row {
    const char* kind;
    // Literal pieces, split by "|", of which every match holds one: a text without any of them
    // is not searched with the expression.
    const char* anchors;
    const char* expression;
    int hint;
    int group = 0;  // the capture group that is the credential (0: the whole match)
};

// The prefixes are the vendors' published token formats.
constexpr Row rows[] = {
    {"aws-access-key-id", "AKIA|ASIA|ABIA|ACCA|A3T", FREE "(?:AKIA|ASIA|ABIA|ACCA|A3T[A-Z0-9])[A-Z0-9]{16}", 4},
    {"anthropic-api-key", "sk-ant-", FREE "sk-ant-(?:api03|admin01)-[A-Za-z0-9_-]{93}AA", 13},
    // Only the user, ":" and password are the credential; the scheme before them is matched (rather
    // than looked behind for, which is slow at every position) and left out through the group.
    {"database-url-credentials", "://",
     "(?:postgres|postgresql|mysql|mariadb|mongodb|mongodb\\+srv|redis|rediss|amqp|amqps|ftp|ftps|sftp|smtp|smtps)"
     "://([^\\s:/@]{1,128}:[^\\s:/@]{1,256})(?=@)",
     0, 1},
    {"doppler-api-token", "dp.pt.", FREE "dp\\.pt\\.[A-Za-z0-9]{40,}", 6},
    {"github-app-token", "ghu_|ghs_", FREE "gh[us]_[A-Za-z0-9]{36,}", 4},
    {"github-fine-grained-pat", "github_pat_", FREE "github_pat_[A-Za-z0-9_]{70,}", 11},
    {"github-oauth", "gho_", FREE "gho_[A-Za-z0-9]{36,}", 4},
    {"github-pat", "ghp_", FREE "ghp_[A-Za-z0-9]{36,}", 4},
    {"github-refresh-token", "ghr_", FREE "ghr_[A-Za-z0-9]{36,}", 4},
    {"gitlab-pat", "glpat-", FREE "glpat-[A-Za-z0-9_-]{20,}", 6},
    {"google-api-key", "AIza", FREE "AIza[A-Za-z0-9_-]{35,}", 4},
    {"hashicorp-vault-token", "hvs.|hvb.", FREE "hv[sb]\\.[A-Za-z0-9_-]{24,}", 4},
    {"jwt", ".ey", FREE "ey[A-Za-z0-9_-]{15,}\\.ey[A-Za-z0-9_-]{15,}\\.[A-Za-z0-9_-]{10,}", 0},
    {"linear-api-key", "lin_api_", FREE "lin_api_[A-Za-z0-9]{40,}", 8},
    {"npm-access-token", "npm_", FREE "npm_[A-Za-z0-9]{36,}", 4},
    {"openai-api-key", "sk-", FREE "sk-(?:[A-Za-z0-9]{20}T3BlbkFJ[A-Za-z0-9]{20,}|proj-[A-Za-z0-9_-]{40,})", 3},
    // A block without its end line is masked to the end of the text: the key material after the
    // begin line is the secret.
    {"private-key", "-----BEGIN ",
     "-----BEGIN (?:[A-Z]{2,20} )*PRIVATE KEY-----"
     "(?:[\\s\\S]*?-----END (?:[A-Z]{2,20} )*PRIVATE KEY-----|[\\s\\S]*)",
     0},
    {"pypi-upload-token", "pypi-AgEIcHlwaS5vcmc", FREE "pypi-AgEIcHlwaS5vcmc[A-Za-z0-9_-]{50,}", 5},
    {"sendgrid-api-token", "SG.", FREE "SG\\.[A-Za-z0-9_-]{20,}\\.[A-Za-z0-9_-]{40,}", 3},
    {"shopify-token", "shpat_|shpca_|shppa_|shpss_", FREE "shp(?:at|ca|pa|ss)_[a-fA-F0-9]{32,}", 6},
    {"slack-bot-token", "xoxb-|xoxp-", FREE "xox[bp]-[0-9]{10,}-[0-9]{10,}-[A-Za-z0-9]{20,}", 5},
    {"slack-legacy-token", "xoxa-|xoxo-|xoxr-|xoxs-", FREE "xox[aors]-(?:[0-9]{10,}-){1,3}[A-Za-z0-9]{20,}", 5},
    {"slack-webhook-url", "https://hooks.slack.com/",
     FREE "https://hooks\\.slack\\.com/(?:services|workflows|triggers)/[A-Za-z0-9+/_-]{30,}", 0},
    {"stripe-secret-key", "k_live_|k_test_", FREE "[sr]k_(?:live|test)_[A-Za-z0-9]{20,}", 8},
    {"twilio-api-key", "SK", FREE "SK[a-fA-F0-9]{32}", 2},
};

#undef FREE

bool isWordCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Whether a match at `start` stands free of a preceding word character, when its pattern asks.
bool free(const Pattern& pattern, const icu::UnicodeString& text, int32_t start) {
    return !pattern.freeStart || start == 0 || !isWordCharacter(text.charAt(start - 1));
}

struct Match {
    int32_t location;
    int32_t length;
    const Pattern* pattern;
};

// One matcher per pattern and thread, reset onto each text.
std::vector<std::unique_ptr<icu::RegexMatcher>>& matchers() {
    thread_local std::vector<std::unique_ptr<icu::RegexMatcher>> made = [] {
        std::vector<std::unique_ptr<icu::RegexMatcher>> list;
        for (const Pattern& pattern : all()) {
            UErrorCode status = U_ZERO_ERROR;
            list.emplace_back(pattern.regex->matcher(status));
        }
        return list;
    }();
    return made;
}

}  // namespace

const std::vector<Pattern>& all() {
    static const std::vector<Pattern> table = [] {
        std::vector<Pattern> list;
        for (const Row& row : rows) {
            std::string_view expression = row.expression;
            bool freeStart = expression.starts_with('\x01');
            if (freeStart) expression.remove_prefix(1);
            UErrorCode status = U_ZERO_ERROR;
            UParseError error{};
            std::shared_ptr<const icu::RegexPattern> regex(icu::RegexPattern::compile(
                icu::UnicodeString::fromUTF8(icu::StringPiece(expression.data(), int32_t(expression.size()))), 0,
                error, status));
            if (U_FAILURE(status) || !regex) continue;
            std::vector<std::string> anchors;
            for (std::string_view rest = row.anchors; !rest.empty();) {
                size_t bar = std::min(rest.find('|'), rest.size());
                anchors.emplace_back(rest.substr(0, bar));
                rest.remove_prefix(std::min(bar + 1, rest.size()));
            }
            list.push_back(Pattern{row.kind, std::move(regex), row.hint, freeStart, row.group, std::move(anchors)});
        }
        return list;
    }();
    return table;
}

namespace {

// The patterns that could match the text. Most texts hold no credential: the bytes they are made
// of rule out most anchors at once.
std::vector<size_t> candidatesFor(std::string_view text) {
    std::array<bool, 256> present{};
    for (unsigned char c : text) present[c] = true;
    auto holds = [&](const std::string& anchor) {
        return std::all_of(anchor.begin(), anchor.end(), [&](unsigned char c) { return present[c]; }) &&
               text.find(anchor) != std::string_view::npos;
    };
    const auto& patterns = all();
    std::vector<size_t> candidates;
    for (size_t i = 0; i < patterns.size(); ++i)
        if (patterns[i].anchors.empty() || std::any_of(patterns[i].anchors.begin(), patterns[i].anchors.end(), holds))
            candidates.push_back(i);
    return candidates;
}

}  // namespace

Redaction redact(std::string_view text) {
    const auto& patterns = all();
    const std::vector<size_t> candidates = candidatesFor(text);
    if (candidates.empty()) return {std::string(text), std::nullopt};
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    std::vector<Match> found;
    auto& list = matchers();
    for (size_t i : candidates) {
        icu::RegexMatcher* matcher = list[i].get();
        if (!matcher) continue;
        matcher->reset(unicode);
        UErrorCode status = U_ZERO_ERROR;
        int32_t from = 0;
        while (from <= unicode.length() && matcher->find(from, status) && U_SUCCESS(status)) {
            int32_t start = matcher->start(patterns[i].group, status), end = matcher->end(patterns[i].group, status);
            if (U_FAILURE(status)) break;
            if (!free(patterns[i], unicode, start)) {
                from = start + 1;  // as a look-behind would: try again one place further
                continue;
            }
            if (end > start) found.push_back({start, end - start, &patterns[i]});
            from = std::max(matcher->end(status), start + 1);
        }
    }
    if (found.empty()) return {std::string(text), std::nullopt};

    std::stable_sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
        return a.location != b.location ? a.location < b.location : a.length > b.length;
    });
    std::vector<Match> kept;
    int32_t runningEnd = 0;
    for (const Match& match : found) {
        if (!kept.empty() && match.location < runningEnd) continue;
        kept.push_back(match);
        runningEnd = match.location + match.length;
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        icu::UnicodeString replacement(unicode, it->location, std::min(it->pattern->hint, it->length));
        replacement += u"****";
        unicode.replace(it->location, it->length, replacement);
    }
    std::string masked;
    unicode.toUTF8String(masked);
    return {std::move(masked), kept.front().pattern->kind};
}

std::optional<std::string> kind(std::string_view text) {
    if (candidatesFor(text).empty()) return std::nullopt;  // without copying the text
    return redact(text).kind;
}

}  // namespace varnoli::SecretPatterns
