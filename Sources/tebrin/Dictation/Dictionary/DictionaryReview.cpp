/*
 * Finds dictionary rows that repeat, contradict or undo one another, and applies the remedies a
 * user chose. One ReviewPass runs its checks in a fixed order over shared state: the first check
 * marks surplus duplicates as removed, and each finding claims its rows so that later checks pass
 * over them. A row therefore belongs to at most one finding, and edits from different findings of
 * one review do not compete for a row. Edits name rows by their index in the reviewed document, so
 * applyMarking must be given that same document.
 */
#include "tebrin/Dictation/Dictionary/DictionaryReview.h"

#include "tebrin/Dictation/Common/SplitText.h"
#include "tebrin/Dictation/Recognition/VocabularyHint.h"
#include "tebrin/Dictation/Rules/Replacer.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <set>

namespace varnoli::DictionaryReview {
namespace {

// The kana-folded form of a canonical text: two misreadings are one when these are equal.
std::string reviewKanaKey(const std::string& text) { return Replacer::foldKana(canonicalForm(text)); }

// Compatibility composition, then case folding: spellings that differ only in width or case.
std::string reviewNearKey(const std::string& text) {
    icu::UnicodeString folded = icu::UnicodeString::fromUTF8(RuleText::compatibilityComposed(text));
    folded.foldCase();
    std::string result;
    return folded.toUTF8String(result);
}

// Rows grouped by a key, groups in the order of their first row.
std::vector<std::vector<int>> reviewGroups(const std::vector<int>& rows, const auto& keyOf) {
    // The map holds each key's position in groups, because iterating the map itself would give key
    // order. Rows 0, 1, 2 with keys b, a, b give {0, 2} and {1}.
    std::map<std::string, size_t> index;
    std::vector<std::vector<int>> groups;
    for (int row : rows) {
        auto [it, added] = index.try_emplace(keyOf(row), groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(row);
    }
    return groups;
}

bool reviewHasSpelling(const std::vector<std::string>& spellings, const std::string& word) {
    return std::any_of(spellings.begin(), spellings.end(), [&](const std::string& s) { return canonicallyEqual(s, word); });
}

// Uses the same separator as DictionaryStore::recognitionHints, so the prompt tried in
// removalKeepsHint is built from hints joined the same way.
std::string reviewJoinedHints(const std::vector<std::string>& hints) {
    std::string joined;
    for (const std::string& hint : hints) joined += (joined.empty() ? "" : "、") + hint;
    return joined;
}

// The working state of one review. The entries and indexes stay as the constructor made them; the
// checks only add to found, claimed and removed, and fill the cached hints.
class ReviewPass {
public:
    ReviewPass(const DictionaryDocument& document, const std::vector<std::string>& leading)
        : entries(document.entries), comments(document.comments), whisperLeading(leading) {
        // Indexes, so that a dictionary of thousands of rows is reviewed in one pass over them.
        ruleKeys.resize(entries.size());
        // Rows are visited in ascending order, so each list in the two indexes is ascending.
        // Disabled rows are indexed too, and callers must filter them out.
        for (int i = 0; i < count(); ++i) {
            rowsByCorrect[canonicalForm(entries[i].correct)].push_back(i);
            if (!isRule(i)) continue;
            ruleKeys[i] = reviewKanaKey(entries[i].misheard);
            rulesByMisreading[ruleKeys[i]].push_back(i);
        }
    }

    std::vector<DictionaryEntry> entries;
    std::vector<std::string> comments;
    std::vector<std::string> whisperLeading;
    std::vector<Finding> found;
    // claimed holds the rows of all findings so far; removed holds the surplus rows from
    // findDuplicates, which later checks treat as already gone. Every removed row is also claimed.
    std::set<int> claimed, removed;
    std::map<std::string, std::vector<int>> rowsByCorrect;      // canonical correct -> rows
    std::map<std::string, std::vector<int>> rulesByMisreading;  // kana key of misheard -> rule rows
    std::vector<std::string> ruleKeys;                          // per row; empty for a hint

    // The enabled rule rows, in row order, whose misreading occurs in the word: no other rule can
    // change it. A long word is checked against every rule, a short one by its own stretches.
    std::vector<int> rulesWithin(const std::string& word) const {
        const std::string key = reviewKanaKey(word);
        std::vector<int> rows;
        auto take = [&](int row) {
            if (entries[row].enabled) rows.push_back(row);
        };
        // The limit is in bytes. A key of n characters has n(n+1)/2 stretches, so beyond the limit
        // one search per rule replaces looking up every stretch.
        if (key.size() > 256) {
            for (int i = 0; i < count(); ++i)
                if (isRule(i) && key.find(ruleKeys[i]) != std::string::npos) take(i);
            return rows;
        }
        // A stretch may begin or end only at a character boundary, never at a UTF-8 continuation
        // byte (10xxxxxx). Two kana of three bytes each have boundaries 0, 3 and 6, giving the
        // stretches 0-3, 0-6 and 3-6.
        auto isStart = [&](size_t at) { return at == key.size() || (uint8_t(key[at]) & 0xC0) != 0x80; };
        for (size_t from = 0; from < key.size(); ++from) {
            if (!isStart(from)) continue;
            for (size_t to = from + 1; to <= key.size(); ++to)
                if (isStart(to))
                    if (auto it = rulesByMisreading.find(key.substr(from, to - from)); it != rulesByMisreading.end())
                        for (int row : it->second) take(row);
        }
        // Rows arrive in the order of the stretches, and a misreading that occurs twice in the
        // word brings its rows twice. Callers pass the rules on in row order, so that order is
        // restored and repeats are dropped.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return rows;
    }

    const std::vector<int>& rowsSpelled(const std::string& correct) const {
        // Gives a spelling without rows something to refer to, as the method returns a reference.
        static const std::vector<int> none;
        auto it = rowsByCorrect.find(canonicalForm(correct));
        return it == rowsByCorrect.end() ? none : it->second;
    }

    int count() const { return int(entries.size()); }
    bool isRule(int i) const { return !entries[i].misheard.empty(); }
    bool active(int i) const { return entries[i].enabled && !removed.contains(i); }
    // A guard replaces a word with itself: it changes nothing on its own but can keep other rules
    // from rewriting that word.
    bool isGuard(int i) const { return isRule(i) && canonicallyEqual(entries[i].correct, entries[i].misheard); }
    bool anyClaimed(const std::vector<int>& rows) const {
        return std::any_of(rows.begin(), rows.end(), [&](int r) { return claimed.contains(r); });
    }

    void add(Kind kind, std::vector<int> rows, std::vector<Option> options, std::string word = {},
             std::string becomes = {}, std::optional<DictionaryEntry> culprit = std::nullopt) {
        add(make(kind, std::move(rows), std::move(options), std::move(word), std::move(becomes), std::move(culprit)));
    }
    // Claims the rows as it records the finding. Pushing to found directly would let later checks
    // report the same rows again.
    void add(Finding finding) {
        claimed.insert(finding.rows.begin(), finding.rows.end());
        found.push_back(std::move(finding));
    }
    // Builds a finding without claiming its rows, so that reportBitten can still drop it. The
    // entries are copied from the reviewed document, before any edit.
    Finding make(Kind kind, std::vector<int> rows, std::vector<Option> options, std::string word, std::string becomes,
                 std::optional<DictionaryEntry> culprit) const {
        Finding finding{kind, std::move(rows), {}, std::move(options), std::move(word), std::move(becomes), std::move(culprit)};
        for (int row : finding.rows) finding.entries.push_back(entries[row]);
        return finding;
    }

    // With no row to exclude, the comparison with the empty optional is true for every row, so all
    // active rules are taken.
    Replacer replacer(std::optional<int> excluding) const {
        std::vector<Replacer::Rule> rules;
        for (int i = 0; i < count(); ++i)
            if (active(i) && isRule(i) && i != excluding) rules.push_back({entries[i].misheard, entries[i].correct});
        return Replacer(rules);
    }
    // The same, for what it does to one word: only the rules that can match inside it.
    Replacer replacer(std::optional<int> excluding, const std::string& word) const {
        std::vector<Replacer::Rule> rules;
        for (int i : rulesWithin(word))
            if (active(i) && i != excluding) rules.push_back({entries[i].misheard, entries[i].correct});
        return Replacer(rules);
    }

    // Must run first: the other checks rely on removed being complete, and removalKeepsHint
    // computes its "before" state only once.
    void findDuplicates() {
        std::vector<int> all(entries.size());
        for (int i = 0; i < count(); ++i) all[i] = i;
        // The tab keeps the two cells apart: without it "ab" with "c" and "a" with "bc" would
        // share a key.
        auto key = [&](int i) { return canonicalForm(entries[i].correct) + "\t" + canonicalForm(entries[i].misheard); };
        for (const std::vector<int>& group : reviewGroups(all, key)) {
            if (group.size() < 2) continue;
            auto firstEnabled = std::find_if(group.begin(), group.end(), [&](int r) { return entries[r].enabled; });
            // The first enabled row stays, or the first row when all are disabled. With row 2
            // disabled and rows 5 and 7 enabled, row 5 stays, rows 2 and 7 go, and the kind is
            // enabledAndDisabled.
            const int stays = firstEnabled == group.end() ? group.front() : *firstEnabled;
            const bool mixed = firstEnabled != group.end() &&
                               std::any_of(group.begin(), group.end(), [&](int r) { return !entries[r].enabled; });
            Option option;
            for (int row : group)
                if (row != stays) {
                    removed.insert(row);
                    option.edits.push_back(Edit::remove(row));
                }
            add(mixed ? Kind::enabledAndDisabled : Kind::exactDuplicate, group, {option});
        }
    }

    // Groups enabled rules by the kana key of their misreading. A group that agrees on the correct
    // spelling is a kanaDuplicate; one that disagrees is a clash the user must settle.
    void findSameMisreading() {
        std::vector<int> candidates;
        for (int i = 0; i < count(); ++i)
            if (entries[i].enabled && isRule(i) && !removed.contains(i)) candidates.push_back(i);
        for (const std::vector<int>& group : reviewGroups(candidates, [&](int i) { return reviewKanaKey(entries[i].misheard); })) {
            if (group.size() < 2 || anyClaimed(group)) continue;
            std::vector<std::string> spellings;
            for (int row : group)
                if (!reviewHasSpelling(spellings, entries[row].correct)) spellings.push_back(entries[row].correct);
            if (spellings.size() == 1) {
                Option option;
                // The rules differ only in how the misreading is written, so the first one stands
                // for all.
                for (size_t k = 1; k < group.size(); ++k) option.edits.push_back(Edit::remove(group[k]));
                add(Kind::kanaDuplicate, group, {option});
                continue;
            }
            // One option per spelling, each keeping the first row with that spelling and removing
            // the rest. If rows 1, 4 and 6 correct to A, B and A, option A removes 4 and 6, and
            // option B removes 1 and 6.
            std::vector<Option> options;
            for (const std::string& spelling : spellings) {
                Option option{spelling, {}};
                const int kept = *std::find_if(group.begin(), group.end(),
                                               [&](int r) { return canonicallyEqual(entries[r].correct, spelling); });
                for (int row : group)
                    if (row != kept) option.edits.push_back(Edit::remove(row));
                options.push_back(std::move(option));
            }
            add(Kind::clash, group, std::move(options), entries[group.front()].misheard);
        }
    }

    void findDoesNothing() {
        for (int i = 0; i < count(); ++i) {
            if (!entries[i].enabled || !isGuard(i) || removed.contains(i) || claimed.contains(i)) continue;
            const std::string& word = entries[i].correct;
            // Applies the other active rules without this guard. If the word changes, the guard is
            // needed; if it comes out the same, there is nothing to guard against.
            if (!canonicallyEqual(replacer(i, word).apply(word), word)) continue;  // a working guard
            const std::vector<int>& spelled = rowsSpelled(word);
            // When another active row has the same spelling, the guard can go. Otherwise its
            // misreading is cleared, which turns it into a hint and keeps the word in the
            // dictionary.
            const bool twin = std::any_of(spelled.begin(), spelled.end(), [&](int j) { return j != i && active(j); });
            add(Kind::doesNothing, {i}, {Option{{}, {twin ? Edit::remove(i) : Edit::setMisheard(i, "")}}});
        }
    }

    // Looks for correct spellings that the dictionary's own rules would change again. With rules x
    // to B and B to C, the word B has wordRows {0} and chainRows {1}, and becomes C.
    void findRewrittenSpellings() {
        const Replacer all = replacer(std::nullopt);
        std::set<std::string> examined;
        for (int start = 0; start < count(); ++start) {
            if (!active(start) || entries[start].correct.empty()) continue;
            const std::string word = entries[start].correct;
            // Rows that share a spelling are handled together through wordRows, so each spelling
            // is tried once.
            if (!examined.insert(canonicalForm(word)).second) continue;
            std::vector<int> wordRows, chainRows;
            for (int i : rowsSpelled(word))
                if (active(i)) wordRows.push_back(i);
            // Chain rows are rules whose misreading is the whole word, kana folded. Guards of the
            // word are left out, since they correct to the word itself.
            if (auto rules = rulesByMisreading.find(reviewKanaKey(word)); rules != rulesByMisreading.end())
                for (int i : rules->second)
                    if (active(i) && !canonicallyEqual(entries[i].correct, word)) chainRows.push_back(i);
            if (anyClaimed(wordRows)) continue;
            const std::string becomes = all.apply(word);
            if (canonicallyEqual(becomes, word)) continue;
            // A rule for the whole word makes a chain, where one of two spellings has to give way.
            // Without one, rules matching parts of the word changed it, and a guard may help.
            if (!chainRows.empty()) {
                if (anyClaimed(chainRows)) continue;
                reportChain(word, becomes, wordRows, chainRows);
            } else {
                reportBitten(word, becomes, wordRows);
            }
        }
    }

    void reportChain(const std::string& word, const std::string& becomes, const std::vector<int>& wordRows,
                     const std::vector<int>& chainRows) {
        // The first option keeps the word by removing the rules that rewrite it. The second gives
        // the word up for their target: for x to B and B to C, the first rule becomes x to C.
        Option keep{word, {}};
        for (int row : chainRows) keep.edits.push_back(Edit::remove(row));
        const std::string target = entries[chainRows.front()].correct;
        Option align{target, {}};
        // A hint for the abandoned word has no misreading to redirect, so it is removed, while a
        // rule is pointed at the target.
        for (int row : wordRows) align.edits.push_back(isRule(row) ? Edit::setCorrect(row, target) : Edit::remove(row));
        std::vector<int> rows = wordRows;
        rows.insert(rows.end(), chainRows.begin(), chainRows.end());
        // Finding::rows must be ascending, and findings() sorts by its first element.
        std::sort(rows.begin(), rows.end());
        add(Kind::chain, rows, {keep, align}, word, becomes, entries[chainRows.front()]);
    }

    void reportBitten(const std::string& word, const std::string& becomes, const std::vector<int>& wordRows) {
        const std::vector<int> within = rulesWithin(word);
        // The culprit is the first active rule that changes the word when applied alone. It stays
        // empty when only several rules together do so.
        std::optional<DictionaryEntry> culprit;
        for (int i : within)
            if (!culprit && active(i) && !canonicallyEqual(entries[i].correct, word) &&
                !canonicallyEqual(Replacer({{entries[i].misheard, entries[i].correct}}).apply(word), word))
                culprit = entries[i];
        // A hint for the word can become the guard in place by taking the word as its misreading.
        // Without a hint, a new guard goes after the last row with this spelling.
        auto hint = std::find_if(wordRows.begin(), wordRows.end(), [&](int r) { return !isRule(r); });
        const Edit guard = hint != wordRows.end() ? Edit::setMisheard(*hint, word)
                                                  : Edit::insert({word, word, true}, wordRows.back());
        Finding candidate = make(Kind::bitten, wordRows, {Option{{}, {guard}}}, word, becomes, culprit);
        // The trial: the dictionary's rules (every enabled row, removed ones too) with the guard in
        // its place. Rules that cannot match inside the word are left out: they change nothing.
        const int guardAt = hint != wordRows.end() ? *hint : wordRows.back();
        std::vector<Replacer::Rule> rules;
        bool placed = false;
        // The rules are tried in row order, as they would stand after the edit. With matching rows
        // 1, 4 and 9 and a guard inserted after row 4, the order is 1, 4, guard, 9.
        for (int i : within) {
            if (!placed && i > guardAt) {
                rules.push_back({word, word});
                placed = true;
            }
            rules.push_back({entries[i].misheard, entries[i].correct});
        }
        // No matching rule lies beyond the guard's row, so the guard comes last.
        if (!placed) rules.push_back({word, word});
        // The finding counts only if the guard really keeps the word. Otherwise nothing is
        // reported and the rows stay open to later checks.
        if (canonicallyEqual(Replacer(rules).apply(word), word)) add(std::move(candidate));
    }

    void findRedundantHints() {
        for (int i = 0; i < count(); ++i) {
            if (!entries[i].enabled || isRule(i) || entries[i].correct.empty() || removed.contains(i) || claimed.contains(i))
                continue;
            const std::vector<int>& spelled = rowsSpelled(entries[i].correct);
            // A covering rule must be unclaimed: the remedy of an earlier finding might remove or
            // change it, and the word would then be lost along with the hint.
            const bool covered = std::any_of(spelled.begin(), spelled.end(), [&](int j) {
                return j != i && entries[j].enabled && isRule(j) && !removed.contains(j) && !claimed.contains(j);
            });
            if (covered && removalKeepsHint(i)) add(Kind::redundantHint, {i}, {Option{{}, {Edit::remove(i)}}});
        }
    }

    // Tells whether the word keeps its place in the whisper prompt without this row. The answer is
    // yes if the hint list stays equal, if the word was not among the prompt's terms anyway, or if
    // it is still among them afterwards.
    bool removalKeepsHint(int row) {
        auto promptTerms = [&](const std::vector<std::string>& hints) {
            return VocabularyList::terms(VocabularyList::whisperPrompt(reviewJoinedHints(hints), whisperLeading));
        };
        // The rows kept are the same for every hint (only the duplicates are removed): "before" once.
        if (!hintsBefore) {
            DictionaryDocument before;
            for (int i = 0; i < count(); ++i)
                if (!removed.contains(i)) before.entries.push_back(entries[i]);
            hintsBefore = before.hints();
            termsBefore = promptTerms(*hintsBefore);
        }
        DictionaryDocument after;
        for (int i = 0; i < count(); ++i)
            if (!removed.contains(i) && i != row) after.entries.push_back(entries[i]);
        const std::vector<std::string> hintsAfter = after.hints();
        if (*hintsBefore == hintsAfter) return true;
        const std::string& word = entries[row].correct;
        if (!reviewHasSpelling(termsBefore, word)) return true;
        return reviewHasSpelling(promptTerms(hintsAfter), word);
    }
    // Empty until removalKeepsHint first runs; termsBefore is filled at the same moment and is
    // valid only once this is set.
    std::optional<std::vector<std::string>> hintsBefore;
    std::vector<std::string> termsBefore;

    void findSingleCharacters() {
        for (int i = 0; i < count(); ++i) {
            if (!entries[i].enabled || !isRule(i) || removed.contains(i) || claimed.contains(i) || isGuard(i)) continue;
            // The remedy disables the rule instead of removing it, so the row stays in the
            // dictionary.
            if (SplitText(entries[i].misheard).size() == 1) add(Kind::singleCharacter, {i}, {Option{{}, {Edit::disable(i)}}});
        }
    }

    // Groups enabled rows whose correct spellings differ only in width or case, such as "Tokyo"
    // and "TOKYO". Both may be intended, so the kind belongs to the caution group.
    void findNearSpellings() {
        std::vector<int> candidates;
        for (int i = 0; i < count(); ++i)
            if (entries[i].enabled && !removed.contains(i) && !entries[i].correct.empty()) candidates.push_back(i);
        for (const std::vector<int>& group : reviewGroups(candidates, [&](int i) { return reviewNearKey(entries[i].correct); })) {
            if (anyClaimed(group)) continue;
            std::vector<std::string> spellings;
            for (int row : group)
                if (!reviewHasSpelling(spellings, entries[row].correct)) spellings.push_back(entries[row].correct);
            if (spellings.size() < 2) continue;
            // Aligning a guard to another spelling would turn it into a rule that rewrites the
            // very word it protects, so a group with a guard is left alone.
            if (std::any_of(group.begin(), group.end(), [&](int r) { return isGuard(r); })) continue;
            std::vector<Option> options;
            for (const std::string& spelling : spellings) {
                Option option{spelling, {}};
                // Only rows spelled otherwise are edited. With "Tokyo" in row 0 and "TOKYO" in row
                // 3, the first option changes row 3 and the second changes row 0.
                for (int row : group)
                    if (!canonicallyEqual(entries[row].correct, spelling)) option.edits.push_back(Edit::setCorrect(row, spelling));
                options.push_back(std::move(option));
            }
            add(Kind::nearSpelling, group, std::move(options));
        }
    }
};

}  // namespace

// Relies on the order of Kind: doesNothing must stay the last kind to fix and bitten the last to
// choose. A kind added after bitten falls under caution.
Group group(Kind kind) {
    const int value = int(kind);
    return value <= int(Kind::doesNothing) ? Group::fix : value <= int(Kind::bitten) ? Group::choose : Group::caution;
}

std::vector<Finding> findings(const DictionaryDocument& document, const std::vector<std::string>& whisperLeading) {
    ReviewPass review(document, whisperLeading);
    // The order decides which check gets a row that several could report. A rule in a clash, for
    // example, is not reported again for its single-character misreading.
    review.findDuplicates();
    review.findSameMisreading();
    review.findDoesNothing();
    review.findRewrittenSpellings();
    review.findRedundantHints();
    review.findSingleCharacters();
    review.findNearSpellings();
    std::stable_sort(review.found.begin(), review.found.end(), [](const Finding& a, const Finding& b) {
        const int firstA = a.rows.empty() ? 0 : a.rows.front(), firstB = b.rows.empty() ? 0 : b.rows.front();
        // The group outranks the row: a clash at row 7 comes before a singleCharacter finding at
        // row 0.
        return std::pair(group(a.kind), firstA) < std::pair(group(b.kind), firstB);
    });
    return review.found;
}

int noticeCount(const std::vector<Finding>& findings) {
    return int(std::count_if(findings.begin(), findings.end(), [](const Finding& f) { return group(f.kind) != Group::caution; }));
}

// Collects the edits of all choices first, keyed by original row, then builds the new document in
// one pass. Removals and insertions thus cannot shift the rows that other edits refer to.
Marking applyMarking(const std::vector<Choice>& choices, const DictionaryDocument& document) {
    std::set<int> touched, removes, disables;
    std::map<int, std::string> corrects, misheards;
    std::map<int, std::vector<DictionaryEntry>> insertions;
    for (const Choice& choice : choices) {
        if (choice.option < 0 || choice.option >= int(choice.finding.options.size())) continue;
        // Takes in all rows of the finding, including those the option leaves alone, so that they
        // can be listed as nearby.
        touched.insert(choice.finding.rows.begin(), choice.finding.rows.end());
        for (const Edit& edit : choice.finding.options[size_t(choice.option)].edits) {
            switch (edit.kind) {
            case Edit::Case::remove: removes.insert(edit.row); break;
            case Edit::Case::disable: disables.insert(edit.row); break;
            case Edit::Case::setCorrect: corrects[edit.row] = edit.text; break;
            case Edit::Case::setMisheard: misheards[edit.row] = edit.text; break;
            case Edit::Case::insert: insertions[edit.row].push_back(edit.entry); break;
            }
        }
    }
    Marking result{{document.comments, {}}, {}, {}};
    std::vector<DictionaryEntry>& out = result.document.entries;
    for (int row = 0; row < int(document.entries.size()); ++row) {
        // Removal wins over any other edit of the same row.
        if (!removes.contains(row)) {
            const DictionaryEntry& old = document.entries[size_t(row)];
            DictionaryEntry entry = old;
            if (auto it = corrects.find(row); it != corrects.end()) entry.correct = it->second;
            if (auto it = misheards.find(row); it != misheards.end()) entry.misheard = it->second;
            if (disables.contains(row)) entry.enabled = false;
            // Compares values instead of asking whether an edit exists: an edit that sets what was
            // already there does not count as a change, and the row is listed as nearby.
            const bool same = entry.enabled == old.enabled && entry.correct == old.correct && entry.misheard == old.misheard;
            if (!same) result.changed.push_back(int(out.size()));
            else if (touched.contains(row)) result.nearby.push_back(int(out.size()));
            out.push_back(std::move(entry));
        }
        // Stands outside the removal test, so an entry is inserted even when the row it follows is
        // removed. Removing row 1 of four and inserting after row 2 puts old row 2 at index 1, the
        // new entry at 2 and old row 3 at 3.
        if (auto it = insertions.find(row); it != insertions.end())
            for (const DictionaryEntry& inserted : it->second) {
                result.changed.push_back(int(out.size()));
                out.push_back(inserted);
            }
    }
    return result;
}

}  // namespace varnoli::DictionaryReview
