// Content words in their roles, and whether two pieces of text say the same thing.
#include "tebrin/Dictation/Formatting/DriftGuardText.h"

#include <algorithm>
#include <set>

namespace varnoli::DriftGuard {
namespace {

// Content is compared before role, so once sorted the same word stands at the same index in two
// signatures even if its role differs. differsOnlyByOneTopicalization walks both lists side by
// side and depends on this; word order inside a clause stops mattering.
bool sortedBefore(const ContentRole& a, const ContentRole& b) {
    if (a.clause != b.clause) return a.clause < b.clause;
    if (a.content != b.content) return a.content < b.content;  // UTF-8 of composed text: scalar order
    return a.role < b.role;
}

bool allHiragana(std::string_view text) {
    const SplitText characters(text);
    return std::all_of(characters.all().begin(), characters.all().end(), isHiraganaCharacter);
}

std::string withoutMarks(std::string_view text) {
    return RuleText::replacingAll(RuleText::replacingAll(text, "¦", ""), "§", "");
}

// Appends the kana word at the start of a run of hiragana, with the role of its final particle.
void appendKanaWord(const CharacterList& run, size_t clause, std::vector<ContentRole>& roles) {
    auto [lexeme, role] = kanaLexemeAndRole(run);
    const SplitText lexemeCharacters(lexeme);
    std::string normalized = normalizedKanaLexeme(lexemeCharacters.all());
    if (!normalized.empty()) roles.push_back({clause, std::move(normalized), std::move(role)});
}

}  // namespace

// The first match in table order wins, so 「について」 is read as one particle and not as に. An index
// equal to the list's size gives no match.
std::optional<std::pair<std::string_view, size_t>> roleParticle(const CharacterList& characters, size_t at) {
    for (const RoleParticle& particle : roleParticles()) {
        const size_t length = particle.characters.size();
        if (at + length <= characters.size() &&
            std::equal(particle.characters.begin(), particle.characters.end(), characters.begin() + ptrdiff_t(at)))
            return std::pair(particle.role, length);
    }
    return std::nullopt;
}

// The particle must be shorter than the run, so a non-empty run keeps a non-empty lexeme: 「わたしは」
// gives わたし with role は, while a lone 「は」 stays a lexeme without a role.
std::pair<std::string, std::string> kanaLexemeAndRole(const CharacterList& run) {
    for (const RoleParticle& particle : roleParticles()) {
        const size_t length = particle.characters.size();
        if (length < run.size() && std::equal(particle.characters.begin(), particle.characters.end(), run.end() - ptrdiff_t(length)))
            return {RuleText::joined(run, 0, run.size() - length), std::string(particle.role)};
    }
    return {RuleText::joined(run, 0, run.size()), ""};
}

// Cuts at most one ending, and only where two characters remain: 「たべました」 (5 ≥ 3 + 2) and 「たべる」
// both become たべ, while 「みる」 (2 < 1 + 2) stays whole. なかった is tried before た, or 「たべなかった」 would
// keep たべなかっ.
std::string normalizedKanaLexeme(const CharacterList& lexeme) {
    for (std::string_view ending : {"なかった", "ない", "ました", "ません", "ます", "た", "る"}) {
        const size_t length = SplitText(ending).size();
        if (lexeme.size() >= length + 2 && RuleText::spellsBefore(lexeme, lexeme.size(), ending))
            return RuleText::joined(lexeme, 0, lexeme.size() - length);
    }
    return RuleText::joined(lexeme, 0, lexeme.size());
}

// Walks the semantic text once. 「本を読む」 gives 本 with role を and 読 with no role, both in clause 0;
// the む after 読 is left out.
std::vector<ContentRole> contentRoleSignature(std::string_view semantic) {
    const SplitText text(semantic);
    const CharacterList& c = text.all();
    std::vector<ContentRole> roles;
    size_t clause = 0, segment = 0;
    // True where a new word may start: at the beginning, after a mark and after a particle. Kana
    // that follow a content word without a particle are taken as its inflected tail and skipped.
    bool takeKana = true;
    auto closesClause = [&] { return !roles.empty() && roles.back().clause == clause; };
    for (size_t p = 0; p < c.size();) {
        if (c[p] == "§" || c[p] == "¦") {
            // § closes any clause that already holds a word. ¦ does so only if the last word has
            // no role, is not a reply or time word, and commaEndsPredicate accepts the text since
            // the last mark. Repeated marks open no empty clauses.
            if (c[p] == "§" ? closesClause()
                            : closesClause() && roles.back().role.empty() && !isCommaNonPredicate(roles.back().content) &&
                                  commaEndsPredicate(RuleText::joined(c, segment, p)))
                ++clause;
            segment = ++p;
            takeKana = true;
        } else if (isHiraganaCharacter(c[p])) {
            size_t end = p;
            while (end < c.size() && isHiraganaCharacter(c[end])) ++end;
            if (takeKana) appendKanaWord(CharacterList(c.begin() + ptrdiff_t(p), c.begin() + ptrdiff_t(end)), clause, roles);
            takeKana = false;
            p = end;
        } else if (c[p] == "ー" || !isContentCharacter(c[p])) {
            ++p;
        } else {
            std::string word;
            size_t q = p;
            // ¦ is a symbol and passes isContentCharacter, so the marks are tested by name;
            // otherwise a word would run across a comma.
            for (; q < c.size() && c[q] != "¦" && c[q] != "§"; ++q) {
                // Dropping the long-vowel mark lets 「サーバー」 and 「サーバ」 both yield サバ.
                if (c[q] == "ー") continue;
                if (!isContentCharacter(c[q])) break;
                word += c[q];
            }
            auto particle = roleParticle(c, q);
            roles.push_back({clause, std::move(word), particle ? std::string(particle->first) : ""});
            p = particle ? q + particle->second : q;
            takeKana = particle.has_value();
        }
    }
    std::stable_sort(roles.begin(), roles.end(), sortedBefore);
    return roles;
}

// 「本を」 against 「本は」 passes, を against が does not. Equal signatures return false, so equality has
// to be tested separately.
bool differsOnlyByOneTopicalization(const std::vector<ContentRole>& a, const std::vector<ContentRole>& b) {
    if (a.size() != b.size()) return false;
    size_t counted = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k].clause != b[k].clause || a[k].content != b[k].content) return false;
        if (a[k].role == b[k].role) continue;
        const std::set<std::string> roles = {a[k].role, b[k].role};
        if (roles != std::set<std::string>{"を", "は"} && roles != std::set<std::string>{"が", "は"}) return false;
        ++counted;
    }
    return counted == 1;
}

// Works one way only: the result may have gained a particle, as from 「資料送る」 (4 characters) to
// 「資料を送る」 (5), but not lost one. The few verb spellings suffice for forms such as 送って and あれば,
// which semanticEquivalences has already folded into them.
bool addsExactlyOneMissingCaseParticle(std::string_view source, std::string_view result) {
    const SplitText s(source), r(result);
    if (r.size() != s.size() + 1) return false;
    for (size_t i = 1; i + 1 < r.size(); ++i) {
        if (r[i] != "を" && r[i] != "が") continue;
        if (!isContentCharacter(r[i - 1]) || r[i - 1] == "¦" || r[i - 1] == "§" || r[i - 1] == "ー") continue;
        const bool verbFollows = r[i] == "を" ? r.spells(i + 1, "送る") > 0
                                              : r.spells(i + 1, "あったら") > 0 || r.spells(i + 1, "なかったら") > 0;
        if (!verbFollows) continue;
        // Taking the particle out must give back the source exactly, so a second edit elsewhere is
        // refused.
        if (RuleText::joined(r.all(), 0, i) + RuleText::joined(r.all(), i + 1, r.size()) == RuleText::joined(s.all(), 0, s.size()))
            return true;
    }
    return false;
}

// Two forms match when their key lists share an entry: 「いく」 and 「いき」 each give both いく and いき. The
// text itself is the first key, even when empty.
std::vector<std::string> simpleInflectionKeys(std::string_view text) {
    std::vector<std::string> keys{std::string(text)};
    auto add = [&](std::string key) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    };
    if (text == "する" || text == "し") add("する"), add("し");
    if (text == "くる" || text == "き") add("くる"), add("き");
    const SplitText characters(text);
    if (characters.empty()) return keys;
    const std::string stem = RuleText::joined(characters.all(), 0, characters.size() - 1);
    const std::string_view last = characters[characters.size() - 1];
    // For verbs that simply drop る: 「たべる」 gains たべ here, which is also the key of 「たべ」.
    if (last == "る") add(stem);
    const std::pair<std::string_view, std::string_view> rows[] = {{"う", "い"}, {"く", "き"}, {"ぐ", "ぎ"},
                                                                  {"す", "し"}, {"つ", "ち"}, {"ぬ", "に"},
                                                                  {"ぶ", "び"}, {"む", "み"}, {"る", "り"}};
    for (const auto& [u, i] : rows) {
        if (last == u) add(stem + std::string(i));
        else if (last == i) add(stem + std::string(u));
    }
    return keys;
}

bool oneKanaInflectionIsEquivalent(const std::vector<ContentRole>& a, const std::vector<ContentRole>& b) {
    if (a.size() != 1 || b.size() != 1 || a[0].clause != b[0].clause || a[0].role != b[0].role) return false;
    if (!allHiragana(a[0].content) || !allHiragana(b[0].content)) return false;
    const auto keysA = simpleInflectionKeys(a[0].content), keysB = simpleInflectionKeys(b[0].content);
    return std::any_of(keysA.begin(), keysA.end(),
                       [&](const std::string& key) { return std::find(keysB.begin(), keysB.end(), key) != keysB.end(); });
}

bool unitsAreEquivalent(std::string_view first, std::string_view second) {
    const std::string sa = applyingSemanticEquivalences(semanticText(first, true));
    const std::string sb = applyingSemanticEquivalences(semanticText(second, true));
    // A text of marks and style endings alone, such as 「です。」, comes out empty and equals only
    // another such text.
    if (sa.empty() || sb.empty()) return sa == sb;
    if (sa == sb) return true;
    const std::string ca = withoutMarks(sa), cb = withoutMarks(sb);
    if (ca == cb || addsExactlyOneMissingCaseParticle(ca, cb)) return true;
    // Read from the original inputs, because the semantic text has lost endings such as ました. An
    // empty signature on either side refuses nothing.
    const auto inflectionA = inflectionAttributeSignature(first), inflectionB = inflectionAttributeSignature(second);
    if (!inflectionA.empty() && !inflectionB.empty() && inflectionA != inflectionB) return false;
    const auto rolesA = contentRoleSignature(sa), rolesB = contentRoleSignature(sb);
    if (rolesA.empty() && rolesB.empty()) {
        const auto keysA = simpleInflectionKeys(sa), keysB = simpleInflectionKeys(sb);
        return std::any_of(keysA.begin(), keysA.end(),
                           [&](const std::string& key) { return std::find(keysB.begin(), keysB.end(), key) != keysB.end(); });
    }
    if (rolesA == rolesB || differsOnlyByOneTopicalization(rolesA, rolesB)) return true;
    return oneKanaInflectionIsEquivalent(rolesA, rolesB);
}

}  // namespace varnoli::DriftGuard
