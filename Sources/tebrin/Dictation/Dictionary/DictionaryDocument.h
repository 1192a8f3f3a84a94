#pragma once
#include "tebrin/Dictation/Dictionary/DictionaryEntry.h"
#include "tebrin/Dictation/Rules/Replacer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnoli {

// One language's word dictionary as read from its tab-separated file: the comment lines and the
// rows, each in file order.
struct DictionaryDocument {
    std::vector<std::string> comments;  // trimmed, each still beginning with "#"
    std::vector<DictionaryEntry> entries;

    struct Sections;
    // Reads a dictionary text; never fails. A row without any word is dropped with a warning.
    static Sections parseSections(std::string_view text);
    static DictionaryDocument parse(std::string_view text);

    // Comments first, then one line per entry; LF line ends and a final LF.
    std::string serialized() const;
    // The recogniser hints: each correct spelling of an enabled entry once, spellings first met on
    // a hint-only row before those first met on a replacement row.
    std::vector<std::string> hints() const;
    // The replacement rules: one per enabled entry with a misheard spelling, in file order (an empty
    // correct spelling deletes the misheard text).
    std::vector<Replacer::Rule> replacerRules() const;

    friend bool operator==(const DictionaryDocument& a, const DictionaryDocument& b);
};

struct DictionaryDocument::Sections {
    DictionaryDocument document;
    // For each entry, the number of the nearest "# since: N" line above it; 1 before any.
    std::vector<int64_t> versions;
};

}  // namespace varnoli
