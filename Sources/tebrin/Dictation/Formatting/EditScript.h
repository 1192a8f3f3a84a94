#pragma once
#include <vector>

// A shortest edit script between two sequences (Myers' difference algorithm in its linear-space
// form): which elements of the first are removed and which of the second are inserted. Elements
// are compared as integers; the caller numbers its characters.
namespace varnoli::EditScript {

struct Script {
    std::vector<bool> removed;   // by position in the first sequence
    std::vector<bool> inserted;  // by position in the second sequence
};

Script shortest(const std::vector<int>& from, const std::vector<int>& to);

}  // namespace varnoli::EditScript
