#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryDocument.h"

#include <optional>
#include <string>
#include <vector>

// What is wrong with one language's dictionary, each finding with the ways to fix it, and the
// application of the fixes a user chose. Pure computations over a document; rows are indices into
// its entries.
namespace varnoli::DictionaryReview {

// In this order: the order sorts the findings and names the groups.
enum class Kind {
    exactDuplicate,
    enabledAndDisabled,
    redundantHint,
    kanaDuplicate,
    doesNothing,
    clash,
    chain,
    bitten,
    singleCharacter,
    nearSpelling,
};
enum class Group { fix, choose, caution };
Group group(Kind kind);

struct Edit {
    enum class Case { remove, disable, setCorrect, setMisheard, insert };
    Case kind = Case::remove;
    int row = 0;           // for insert: the row the entry goes after
    std::string text = {};  // setCorrect, setMisheard
    DictionaryEntry entry = {};  // insert

    static Edit remove(int row) { return {Case::remove, row, {}, {}}; }
    static Edit disable(int row) { return {Case::disable, row, {}, {}}; }
    static Edit setCorrect(int row, std::string text) { return {Case::setCorrect, row, std::move(text), {}}; }
    static Edit setMisheard(int row, std::string text) { return {Case::setMisheard, row, std::move(text), {}}; }
    static Edit insert(DictionaryEntry entry, int after) { return {Case::insert, after, {}, std::move(entry)}; }
    friend bool operator==(const Edit&, const Edit&) = default;
};

struct Option {
    std::string spelling = {};  // what the option keeps or aligns to; empty when it chooses none
    std::vector<Edit> edits = {};
    friend bool operator==(const Option&, const Option&) = default;
};

struct Finding {
    Kind kind = Kind::exactDuplicate;
    std::vector<int> rows = {};  // ascending
    std::vector<DictionaryEntry> entries = {};  // the entries at `rows`
    std::vector<Option> options = {};  // never empty; option 0 is the default
    std::string word = {};     // clash: the misreading; chain, bitten: the rewritten spelling
    std::string becomes = {};  // chain, bitten: what the rules make of `word`
    std::optional<DictionaryEntry> culprit = {};  // chain, bitten: the rule held responsible
    friend bool operator==(const Finding&, const Finding&) = default;
};

// A finding with the index of the option the user chose.
struct Choice {
    Finding finding;
    int option = 0;
};

struct Marking {
    DictionaryDocument document;
    std::vector<int> changed;  // new indices of entries an edit made or altered, ascending
    std::vector<int> nearby;   // new indices of the chosen findings' entries that came through unaltered
};

// Every check over the document, sorted fix, choose, caution and then by first row.
// `whisperLeading`: the terms that lead the whisper prompt.
std::vector<Finding> findings(const DictionaryDocument& document, const std::vector<std::string>& whisperLeading);
// The findings that call for the user: every kind but singleCharacter and nearSpelling.
int noticeCount(const std::vector<Finding>& findings);
// The document with the chosen options applied; a choice with an option out of range is ignored.
Marking applyMarking(const std::vector<Choice>& choices, const DictionaryDocument& document);

}  // namespace varnoli::DictionaryReview
