/*
 * Turns hint text into a list of distinct terms and builds the whisper prompt from it. The text is
 * first cut at separators and line breaks, then trimmed and filtered, and the prompt builder takes
 * terms from the front of that list until a limit is reached. Leading terms go in whole and use up
 * room before the vocabulary gets its share.
 */
#include "tebrin/Dictation/Recognition/VocabularyHint.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Dictation/Recognition/TranscriberText.h"

#include <algorithm>

namespace varnoli::VocabularyList {

namespace {

constexpr size_t maximumTerms = 60;
constexpr size_t maximumCharacters = 400;

// The pieces between "、" and ",", each then split at line breaks.
std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> result;
    size_t start = 0;
    // Two separators in a row give an empty range, for which lines() returns nothing.
    auto close = [&](size_t end) {
        for (std::string& line : TranscriberText::lines(text.substr(start, end - start))) result.push_back(std::move(line));
    };
    for (size_t at = 0; at < text.size();) {
        size_t width = text[at] == ',' ? 1 : text.substr(at).starts_with("、") ? std::string_view("、").size() : 0;
        if (width == 0) {
            ++at;
            continue;
        }
        close(at);
        at += width;
        start = at;
    }
    close(text.size());
    return result;
}

std::string joined(const std::vector<std::string>& terms) {
    std::string text;
    for (const std::string& term : terms) text += (text.empty() ? "" : "、") + term;
    return text;
}

}  // namespace

std::vector<std::string> terms(std::string_view text) {
    std::vector<std::string> kept;
    for (const std::string& piece : pieces(text)) {
        std::string term = trimmed(piece);
        // Tested after trimming, so an indented "#" also marks a comment.
        if (term.empty() || term.starts_with('#')) continue;
        if (std::find(kept.begin(), kept.end(), term) == kept.end()) kept.push_back(term);
    }
    return kept;
}

std::string whisperPrompt(std::string_view text, const std::vector<std::string>& leading) {
    std::vector<std::string> lead;
    size_t used = 0;
    for (const std::string& term : leading) {
        if (term.empty()) continue;
        lead.push_back(term);
        // The extra 1 is the separator after the term: one leading term of 10 characters uses 11
        // and leaves 389.
        used += TranscriberText::characterCount(term) + 1;
    }
    std::vector<std::string> picked;
    size_t pickedLength = 0;  // the picked terms and the separators between them
    for (const std::string& term : terms(text)) {
        // Stops once both lists together hold 60 terms; 60 leading terms leave no room for
        // vocabulary.
        if (picked.size() + lead.size() > maximumTerms - 1) break;
        size_t length = pickedLength + TranscriberText::characterCount(term) + (picked.empty() ? 0 : 1);
        // The first term that does not fit ends the picking, even if a shorter one follows.
        if (used + length > maximumCharacters) break;
        picked.push_back(term);
        pickedLength = length;
    }
    std::erase_if(picked, [&](const std::string& term) { return std::find(lead.begin(), lead.end(), term) != lead.end(); });
    lead.insert(lead.end(), picked.begin(), picked.end());
    return joined(lead);
}

}  // namespace varnoli::VocabularyList
