#pragma once
#include <mutex>
#include <optional>
#include <string>

namespace varnoli::ScreenContext {

// The read of the text before the caret begun when a recording starts, shared between the reading
// queue and the dictation run. `done` goes from false to true exactly once; after that the box is
// only read. Both fields are guarded by `lock`.
struct Pending {
    std::mutex lock;
    bool done = false;
    std::optional<std::string> text;  // none: nothing was read, or the caret is at the start
};

}  // namespace varnoli::ScreenContext
