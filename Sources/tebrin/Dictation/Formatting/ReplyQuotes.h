#pragma once
#include <string>

namespace varnoli::ReplyQuotes {

// The model's reply without the quotation marks it wrapped around its whole answer when the
// original was not quoted (logged), else the reply unchanged. Translations and formatting replies
// are cleaned alike; `Translator::unquoted` is this.
std::string unquoted(const std::string& reply, const std::string& original);

}  // namespace varnoli::ReplyQuotes
