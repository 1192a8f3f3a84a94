#pragma once
#include "Platform/GlobalHotkeys.h"

#include <map>
#include <set>
#include <utility>

namespace varnoli {

// Hotkeys that tests press themselves; `taken` holds combinations that another client "has".
class FakeGlobalHotkeys final : public GlobalHotkeys {
public:
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> added;  // id -> key code, modifiers
    std::set<std::pair<uint32_t, uint32_t>> taken;

    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    int32_t add(uint32_t id, uint32_t keyCode, uint32_t modifiers) override {
        std::pair combination{keyCode, modifiers};
        if (taken.contains(combination)) return takenStatus;
        for (const auto& [otherId, other] : added)
            if (other == combination && otherId != id) return takenStatus;
        added[id] = combination;
        return 0;
    }
    void remove(uint32_t id) override { added.erase(id); }
    // Presses (or releases) the combination added under `id`, as the desktop would.
    void fire(uint32_t id, Edge edge = Edge::press) {
        if (handler_) handler_(id, edge);
    }

private:
    Handler handler_;
};

}  // namespace varnoli
