#pragma once
#include <string>

namespace varnoli {

// Editing the selected text by a spoken instruction, as the application delegate reaches it.
// Main thread only.
class VoiceEditFacade {
public:
    virtual ~VoiceEditFacade() = default;
    // Whether a voice edit waits for its spoken instruction.
    virtual bool pending() = 0;
    // Takes the pending edit and the text around its selection, disarms it, and runs it with the
    // instruction.
    virtual void applyPending(const std::string& instruction) = 0;
    // Drops the pending edit without editing.
    virtual void disarm() = 0;
    // Starts a voice edit when text is selected in the window in front; whether it started.
    virtual bool beginIfSelected() = 0;
    // The edit-selection key: ends the instruction being recorded, or captures the selection and
    // starts recording one.
    virtual void toggle() = 0;
    // Ends what runs in the background before the delegate's parts go.
    virtual void shutdown() {}
};

}  // namespace varnoli
