#pragma once
#include "tebrin/Dictation/Common/RecordSlot.h"

#include <string>
#include <vector>

namespace varnoli {

// One dictation trigger that can collide with another: a record slot, or a hotkey command by its
// label. A slot never equals a command.
struct HotkeyHolder {
    enum class Kind { slot, command };
    Kind kind = Kind::slot;
    RecordSlot slot = RecordSlot::voiceHold;  // for `slot`
    std::string label;                        // for `command`

    static HotkeyHolder of(RecordSlot slot) { return {Kind::slot, slot, {}}; }
    static HotkeyHolder command(std::string label) { return {Kind::command, RecordSlot::voiceHold, std::move(label)}; }
    // The five slots in slot order, then the commands in command order. When two holders want one
    // key, the earlier keeps it.
    static std::vector<HotkeyHolder> all();

    friend bool operator==(const HotkeyHolder& a, const HotkeyHolder& b) {
        return a.kind == b.kind && (a.kind == Kind::slot ? a.slot == b.slot : a.label == b.label);
    }
};

}  // namespace varnoli
