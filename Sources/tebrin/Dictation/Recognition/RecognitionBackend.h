#pragma once
#include <string>

namespace varnoli {

struct Config;

// The local recogniser a record really uses: "whisper", "apple", or the stored text. "apple"
// needs the platform's speech recogniser (the system's, unless said otherwise).
std::string resolveRecognitionBackend(const Config& config);
std::string resolveRecognitionBackend(const Config& config, bool platformRecogniserAvailable);

}  // namespace varnoli
