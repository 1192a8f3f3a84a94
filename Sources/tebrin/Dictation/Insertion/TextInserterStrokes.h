#pragma once
// What the text inserter's two files share: the key codes and modifier bits of the strokes they
// post (the stored keyboard's: Return, C, V; Command, which is Ctrl here, and Shift), and their
// log lines.
#include "tebrin/Foundations/Logger.h"

#include <cstdint>
#include <string>

namespace varnoli::TextInserter {

inline constexpr uint32_t keyReturn = 36, keyC = 8, keyV = 9;
inline constexpr uint32_t commandFlag = 0x100, shiftFlag = 0x200;

inline void log(LogLevel level, const std::string& message) { appLog().log(level, "dictation: " + message); }

}  // namespace varnoli::TextInserter
