// The words that follow a godan verb, as coarse context tokens: technical terms folded to one key,
// predicate endings to their attributes, particles to their role, commas to one token.
#include "tebrin/Dictation/Formatting/DriftGuardChecks.h"

#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"
#include "tebrin/Dictation/Dictionary/DefaultDictionaryDocument.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>

namespace varnoli::DriftGuard {
namespace {

// The surface is kept as a list of lowercased characters because it is matched element by element
// against PositionedLowercaseView::lowered.
struct Alias {
    std::vector<std::string> surface;
    std::string key;
};

// One input character may come back as several elements, so callers work with the list's size. A
// single scalar that lowercasing leaves alone, such as a kanji, is returned at once without being
// lowercased and split.
std::vector<std::string> lowercaseCharacters(std::string_view text) {
    auto scalar = RuleText::singleScalar(text);
    if (scalar && !u_hasBinaryProperty(UChar32(*scalar), UCHAR_CHANGES_WHEN_LOWERCASED)) return {std::string(text)};
    const std::string lower = RuleText::lowercased(text);
    const SplitText characters(lower);
    return {characters.all().begin(), characters.all().end()};
}

// The shipped dictionary's terms, each reachable from its misheard and its correct spelling and
// from its key, longest surface first, by first character.
const std::map<std::string, std::vector<Alias>, std::less<>>& technicalSemanticTokenAliasesByFirst() {
    static const auto table = [] {
        std::map<std::string, std::string> keys;
        for (const Replacer::Rule& rule : DefaultResources::dictionaryDocument().replacerRules()) {
            if (rule.pattern.empty() || rule.replacement.empty()) continue;
            const std::string key = technicalSemanticAliasKey(rule.replacement);
            if (key.empty()) continue;
            // The map is keyed by surface, so when two rules share a spelling the later rule's key
            // replaces the earlier one.
            keys[RuleText::lowercased(rule.pattern)] = key;
            keys[RuleText::lowercased(rule.replacement)] = key;
            keys[key] = key;
        }
        std::vector<Alias> aliases;
        for (const auto& [surface, key] : keys) aliases.push_back({lowercaseCharacters(surface), key});
        // The scan in godanSemanticContextTokens stops at its first hit, so longer surfaces must
        // come first: with "ab" ahead of "abc", the longer term would never be found.
        std::stable_sort(aliases.begin(), aliases.end(),
                         [](const Alias& a, const Alias& b) { return a.surface.size() > b.surface.size(); });
        std::map<std::string, std::vector<Alias>, std::less<>> groups;
        // Aliases are handed out in sorted order, which keeps every group longest first. The empty
        // check is needed because front() requires an element.
        for (Alias& alias : aliases)
            if (!alias.surface.empty()) groups[alias.surface.front()].push_back(std::move(alias));
        return groups;
    }();
    return table;
}

}  // namespace

// Spellings that differ only in case, white space or ignorable characters fold to the same key, so
// "Foo Bar" and "foobar" both give "foobar". The key is empty when nothing else is left, and the
// alias table skips such a rule.
std::string technicalSemanticAliasKey(std::string_view text) {
    const std::string lower = RuleText::lowercased(text);
    const SplitText characters(lower);
    std::string key;
    for (std::string_view c : characters.written())
        if (!RuleText::isWhiteSpace(c) && !isSemanticIgnorable(c)) key += c;
    return key;
}

// Builds the two-way index between original and lowered characters. If the first character lowers
// to two elements and the second to one, loweredStarts becomes 0, 2, 3, while originalEnds holds 1
// at position 2 and 2 at position 3.
PositionedLowercaseView::PositionedLowercaseView(const CharacterList& characters) : originalEnds{0} {
    for (size_t i = 0; i < characters.size(); ++i) {
        loweredStarts.push_back(lowered.size());
        for (std::string& c : lowercaseCharacters(characters[i])) lowered.push_back(std::move(c));
        const size_t p = lowered.size();
        originalEnds.resize(std::max(originalEnds.size(), p + 1));
        originalEnds[p] = i + 1;
    }
    // The closing entry gives the last character an end too, so loweredStarts[i + 1] can be read
    // for every valid i.
    loweredStarts.push_back(lowered.size());
}

// Compares the pattern with the lowered text from original character i on, and returns the
// original index just past the match. It gives nothing when the pattern differs or runs beyond the
// text.
std::optional<size_t> PositionedLowercaseView::originalEnd(const std::vector<std::string>& pattern, size_t i) const {
    if (i >= loweredStarts.size()) return std::nullopt;
    const size_t s = loweredStarts[i], e = s + pattern.size();
    if (e > lowered.size() || !std::equal(pattern.begin(), pattern.end(), lowered.begin() + ptrdiff_t(s))) return std::nullopt;
    if (e >= originalEnds.size()) return std::nullopt;
    return originalEnds[e];
}

// Scans left to right and takes the first kind that fits, so the order of the tests decides: a
// technical term wins over a predicate, and a predicate over a particle. The units list needs an
// entry for each character that starts a token.
std::vector<GodanSemanticToken> godanSemanticContextTokens(const CharacterList& c, const std::vector<size_t>& units) {
    const PositionedLowercaseView view(c);
    const PredicateText predicates(c);
    const auto& aliases = technicalSemanticTokenAliasesByFirst();
    std::vector<GodanSemanticToken> tokens;
    for (size_t i = 0; i < c.size();) {
        // The token is stored before i moves on, so it records the position and unit where it
        // starts.
        auto add = [&](std::string value, size_t next) {
            tokens.push_back({i, units[i], std::move(value)});
            i = next;
        };
        // A character that lowers to nothing has no first element to look up, and without this
        // test the lookup could read past the end of lowered.
        if (view.loweredStarts[i] < view.loweredStarts[i + 1]) {
            auto group = aliases.find(view.lowered[view.loweredStarts[i]]);
            std::optional<size_t> end;
            const Alias* found = nullptr;
            for (size_t k = 0; group != aliases.end() && k < group->second.size() && !end; ++k)
                if ((end = view.originalEnd(group->second[k].surface, i))) found = &group->second[k];
            if (found) {
                add("a:" + found->key, *end);
                continue;
            }
        }
        if (auto match = predicates.match(i)) {
            add("p:" + std::string(match->attributes), match->end);
        } else if (RuleText::spellsAt(c, i, "いや") == 2) {
            add("d:いや", i + 2);
        } else if (c[i] == "、" || c[i] == ",") {
            add("b:comma", i + 1);
        } else if (auto particle = roleParticle(c, i)) {
            add("r:" + std::string(particle->first), i + particle->second);
        } else if (c[i] != "¦" && c[i] != "§" && c[i] != "ー" && isContentCharacter(c[i])) {
            add("c:" + RuleText::lowercased(c[i]), i + 1);
        } else {
            // Skipped characters leave no token, so neighbouring tokens in the list need not be
            // neighbours in the text; their stored positions show the gap.
            ++i;
        }
    }
    return tokens;
}

}  // namespace varnoli::DriftGuard
