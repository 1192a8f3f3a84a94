/*
 * Reports the modifier value last stored in an atomic that any thread may change.
 */
#pragma once
#include "Platform/ModifierState.h"

#include <atomic>

namespace varnoli {

class FakeModifierState final : public ModifierState {
public:
    std::atomic<uint32_t> held{0};
    uint32_t heldModifiers() const override { return held; }
};

}  // namespace varnoli
