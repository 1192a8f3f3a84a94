#pragma once
#include <string>

// The platform recogniser ends a sentence wherever the speaker paused: a "。" before a closing
// particle of the same sentence (「そうです。ね」) is dropped, and one after a form that cannot end a
// sentence (「行ったら。次は」) becomes "、".
namespace varnoli::PauseFullStop {

struct Result {
    std::string text;
    int dropped = 0;  // full stops removed before a closing particle
    int commas = 0;   // full stops turned into "、"
};

Result mend(const std::string& text);

}  // namespace varnoli::PauseFullStop
