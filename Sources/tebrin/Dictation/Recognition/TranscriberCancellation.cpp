/*
 * Ties a cancel to a running process through a weak reference, so the registered action doesn't
 * keep the process object alive.
 */
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"

#include "tebrin/Dictation/Recognition/TranscriberProcess.h"

namespace varnoli::Transcriber {

bool Cancellation::adopt(const std::shared_ptr<TranscriberProcess>& process) {
    std::weak_ptr<TranscriberProcess> weak = process;
    return adopt([weak] {
        if (auto running = weak.lock()) running->terminate();
    });
}

}  // namespace varnoli::Transcriber
