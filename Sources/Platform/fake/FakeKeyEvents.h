/*
 * Appends each posted batch of key strokes to one running list, or refuses the whole batch and
 * records nothing while `isAvailable` is false.
 */
#pragma once
#include "Platform/KeyEvents.h"

namespace varnoli {

// Records what would have been typed.
class FakeKeyEvents final : public KeyEvents {
public:
    bool isAvailable = true;
    std::vector<KeyStroke> posted;

    bool available() override { return isAvailable; }
    bool post(const std::vector<KeyStroke>& strokes) override {
        if (!isAvailable) return false;
        posted.insert(posted.end(), strokes.begin(), strokes.end());
        return true;
    }
};

}  // namespace varnoli
