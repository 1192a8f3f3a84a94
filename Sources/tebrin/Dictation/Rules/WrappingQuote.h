#pragma once
#include <optional>
#include <string>

// A whole dictation wrapped in one pair of quotation marks, as if quoting the speaker: 「明日行きます」。
// stands for 明日行きます。.
namespace varnoli::WrappingQuote {

// The text without one pair of quotation marks wrapped around the whole of it (a final stop after
// the closing mark is kept); none when it is not so wrapped or holds more than one quotation.
std::optional<std::string> unwrapped(const std::string& text);
// The unwrapped text, logged, or the text unchanged.
std::string stripped(const std::string& text);

}  // namespace varnoli::WrappingQuote
