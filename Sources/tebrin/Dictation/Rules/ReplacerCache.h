#pragma once
#include "tebrin/Dictation/Rules/Replacer.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace varnoli {

// The word dictionaries' replacers, one per language, kept from one dictation to the next: building
// the replacer of a dictionary of a thousand rows takes longer than running it over a long
// dictation. A language's replacer is built again whenever its rules differ from the ones it was
// built from (the file was edited, the shipped rows changed), so a dictation always runs the rules
// it was given. May be used from any thread.
class ReplacerCache {
public:
    Replacer replacer(const std::string& language, const std::vector<Replacer::Rule>& rules);

private:
    struct Built {
        std::vector<Replacer::Rule> rules;
        Replacer replacer;
    };
    std::mutex lock_;
    std::map<std::string, Built, std::less<>> built_;
};

}  // namespace varnoli
