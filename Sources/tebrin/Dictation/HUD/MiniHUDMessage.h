#pragma once
#include <string>

namespace varnoli::MiniHUDMessage {

// The width in points of a message as the mini HUD's pill draws it with the warning tone (the
// information sign before the text), measured with the interface font.
double warningWidth(const std::string& message);
// The same with the success tone, which draws the text alone.
double successWidth(const std::string& message);

}  // namespace varnoli::MiniHUDMessage
