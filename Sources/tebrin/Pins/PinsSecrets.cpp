/*
 * Tells whether a text contains something shaped like a credential, by searching it with a fixed
 * table of regular expressions. The table is compiled on the first question and shared by later
 * ones. Only the form is judged, so an expired or made-up token of the right shape matches as
 * well.
 */
#include "tebrin/Pins/PinsSecrets.h"

#include <regex>
#include <vector>

namespace varnoli::PinsSecrets {
namespace {

// Well-known credential forms: vendor token prefixes, JSON Web Tokens, PEM private keys and the
// password part of connection URLs. A match may not follow a letter, digit or "_".
const std::vector<std::regex>& patterns() {
    // Compiling is costly, so it happens once; C++ makes this initialisation happen a single time
    // even when several threads ask first.
    static const std::vector<std::regex> table = [] {
        // ECMAScript expressions have no look-behind, so the edge takes the preceding character
        // into the match. That suits a yes-or-no search, but a caller wanting the token's exact
        // position would be off by one.
        const std::string edge = "(?:^|[^A-Za-z0-9_])";
        std::vector<std::string> forms = {
            edge + "(?:AKIA|ASIA|ABIA|ACCA|A3T[A-Z0-9])[A-Z0-9]{16}",
            edge + "(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{36,}",
            edge + "github_pat_[A-Za-z0-9_]{70,}",
            edge + "glpat-[A-Za-z0-9_-]{20,}",
            edge + "AIza[A-Za-z0-9_-]{35,}",
            edge + "(?:hvs|hvb)\\.[A-Za-z0-9_-]{24,}",
            edge + "ey[A-Za-z0-9_-]{15,}\\.ey[A-Za-z0-9_-]{15,}\\.[A-Za-z0-9_-]{10,}",
            edge + "lin_api_[A-Za-z0-9]{40,}",
            edge + "npm_[A-Za-z0-9]{36,}",
            edge + "sk-(?:[A-Za-z0-9]{20}T3BlbkFJ[A-Za-z0-9]{20,}|proj-[A-Za-z0-9_-]{40,}|ant-[A-Za-z0-9_-]{80,})",
            "-----BEGIN (?:[A-Z]{2,20} )*PRIVATE KEY-----",
            edge + "pypi-AgEIcHlwaS5vcmc[A-Za-z0-9_-]{50,}",
            edge + "SG\\.[A-Za-z0-9_-]{20,}\\.[A-Za-z0-9_-]{40,}",
            edge + "shp(?:at|ca|pa|ss)_[a-fA-F0-9]{32,}",
            edge + "xox[abpr]-[0-9]{10,}-",
            edge + "[sr]k_(?:live|test)_[A-Za-z0-9]{20,}",
            edge + "SK[0-9a-fA-F]{32}(?:[^0-9a-fA-F]|$)",
            "(?:postgres|postgresql|mysql|mariadb|mongodb|mongodb\\+srv|redis|rediss|amqp|amqps|ftp|ftps|sftp|smtp|"
            "smtps)://[^\\s:/@]{1,128}:[^\\s:/@]{1,256}@",
            "https://hooks\\.slack\\.com/(?:services|workflows|triggers)/[A-Za-z0-9+/_-]{30,}",
        };
        std::vector<std::regex> compiled;
        // No case-insensitive flag is set, so prefixes match only in the case written above.
        for (const std::string& form : forms) compiled.emplace_back(form, std::regex::ECMAScript | std::regex::optimize);
        return compiled;
    }();
    return table;
}

}  // namespace

bool looksLikeCredential(const std::string& text) {
    // Searches anywhere in the text, not for a match of the whole, and stops at the first hit.
    for (const std::regex& pattern : patterns())
        if (std::regex_search(text, pattern)) return true;
    return false;
}

}  // namespace varnoli::PinsSecrets
