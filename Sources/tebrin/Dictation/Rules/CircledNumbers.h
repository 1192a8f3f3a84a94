#pragma once
#include <functional>
#include <optional>
#include <string>

// Spoken list numbers ("まるいち、まるに", "丸1", a run "0102" in which each まる became 0) written as
// ① to ⑳, only where a list is plausible: a circled number already stands in the dictation or just
// before the insertion point on screen.
namespace varnoli::CircledNumbers {

struct Result {
    std::string text;                   // the input when nothing changed
    int count = 0;                      // circled numbers written
    std::optional<std::string> seenIn;  // "dictation" or "screen"; none when nothing changed
};

// The text before the insertion point, or none when it is not available.
using Context = std::function<std::optional<std::string>()>;

// `context` is called at most once, and only when the dictation holds no circled number and the
// rules changed something.
Result mend(const std::string& text, const Context& context);

}  // namespace varnoli::CircledNumbers
