#pragma once
#include "tebrin/Dictation/Dictionary/DictationCorrection.h"

#include <optional>
#include <string>

namespace varnoli {

struct Config;

// The word dictionary's learning as the application delegate reaches it: the Quick Register panel
// and the correction watch.
class DictionaryLearningFacade {
public:
    virtual ~DictionaryLearningFacade() = default;
    virtual bool quickRegisterOpen() = 0;
    // Why the application must not be watched ("own window", "terminal", ...); none: it may.
    virtual std::optional<std::string> correctionSkipReason(const std::optional<std::string>& bundleID,
                                                            const Config& config) = 0;
    // Watches the text just typed into the record's application for a hand correction.
    virtual void watchForCorrections(const DictationCorrection::LastDictation& record) = 0;
    // A recording started: a watch under way ends.
    virtual void recordingStarted() {}
    // Ends what runs in the background before the delegate's parts go.
    virtual void shutdown() {}
};

}  // namespace varnoli
