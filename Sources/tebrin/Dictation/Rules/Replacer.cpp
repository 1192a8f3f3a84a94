#include "tebrin/Dictation/Rules/Replacer.h"

namespace varnoli {

std::string Replacer::apply(std::string_view text) const { return std::string(text); }

}  // namespace varnoli
