#pragma once
#include "tebrin/Dictation/Settings/ui/SettingsHotkeysTab.h"

#include <functional>
#include <memory>

namespace varnoli {

// A keys pane made for a pane that shows a few of its rows: what the keys pane reports goes to the
// pane's callbacks of the same names, as long as the pane lives (`self` is what its closures hold).
template <class Pane>
std::unique_ptr<SettingsHotkeysTab> makeEmbeddedKeys(const std::shared_ptr<Pane*>& self) {
    auto keys = std::make_unique<SettingsHotkeysTab>();
    std::weak_ptr<Pane*> weak = self;
    auto forward = [weak](std::function<void()> Pane::*callback) {
        return [weak, callback] {
            if (auto pane = weak.lock(); pane && (**pane).*callback) ((**pane).*callback)();
        };
    };
    keys->onChange = forward(&Pane::onChange);
    keys->onSaveFailed = forward(&Pane::onSaveFailed);
    keys->onLayoutChanged = forward(&Pane::onLayoutChanged);
    keys->onClipboardKeysChanged = forward(&Pane::onClipboardKeysChanged);
    keys->onRecordingChanged = [weak](bool recording) {
        if (auto pane = weak.lock(); pane && (*pane)->onRecordingChanged) (*pane)->onRecordingChanged(recording);
    };
    return keys;
}

}  // namespace varnoli
