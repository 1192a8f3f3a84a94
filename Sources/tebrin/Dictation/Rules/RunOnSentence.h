#pragma once
#include <string>

// A full stop where the platform recogniser ran a polite sentence end, or a sentence-final "かな",
// straight into the next sentence (「今日は晴れです明日は雨です」).
namespace varnoli::RunOnSentence {

struct Result {
    std::string text;
    int count = 0;  // full stops put in
};

Result mend(const std::string& text);

}  // namespace varnoli::RunOnSentence
