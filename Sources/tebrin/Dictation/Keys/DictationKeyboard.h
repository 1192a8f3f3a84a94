#pragma once

namespace varnoli {

// The owner of the dictation hotkeys as the settings holder keeps it. The holder calls nothing
// through it; the application's delegate drives registration and the key monitor directly.
class DictationKeyboard {
public:
    virtual ~DictationKeyboard() = default;
};

}  // namespace varnoli
