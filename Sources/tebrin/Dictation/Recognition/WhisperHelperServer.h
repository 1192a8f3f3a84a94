#pragma once

// The whisper helper's side: varnoli-app started as the helper of a running instance keeps a
// whisper model loaded between dictations and transcribes for that instance alone.
namespace varnoli::WhisperHelperServer {

// The argument that makes varnoli-app the helper.
inline constexpr const char* argument = "--whisper-helper";

// Serves connections on the listening socket `listener` (descriptor 3, handed over by the
// program that started this process) one at a time, taking requests only from that program (the
// peer's process is this one's parent, of the same user). Runs until the program ends, which ends
// this process with it. The exit status when the socket fails.
int serve(int listener);

}  // namespace varnoli::WhisperHelperServer
