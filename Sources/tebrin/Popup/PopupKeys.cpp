#include "tebrin/Popup/PopupKeys.h"

#include "tebrin/Settings/Config.h"

#include <array>
#include <utility>

namespace varnoli::PopupKeys {
namespace {

constexpr int64_t returnKey = 36, keypadEnter = 76, upArrow = 126, downArrow = 125;

bool matches(const Press& press, int64_t keyCode, int64_t modifiers) {
    return press.keyCode == keyCode && press.modifiers == modifiers;
}

// A transform or the hand-over takes part only while it has a modifier.
bool matchesAssigned(const Press& press, int64_t keyCode, int64_t modifiers) {
    return modifiers != 0 && matches(press, keyCode, modifiers);
}

std::optional<int> rowDigit(const Press& press) {
    if (press.modifiers != command || press.characters.size() != 1) return std::nullopt;
    char c = press.characters[0];
    if (c < '1' || c > '9') return std::nullopt;
    return c - '0';
}

Decision act(Action action) { return Decision{action}; }

}  // namespace

Decision decide(const Press& press, const State& state, const Config& c) {
    const bool isReturn = press.keyCode == returnKey || press.keyCode == keypadEnter;
    const bool editKey = matches(press, c.editKeyCode, c.editModifiers);
    const bool pinKey = matches(press, c.pinKeyCode, c.pinModifiers);
    const bool pinFilterKey = matches(press, c.pinFilterKeyCode, c.pinFilterModifiers);
    const bool dictationFilterKey = matches(press, c.dictationFilterKeyCode, c.dictationFilterModifiers);
    const bool copyKey = matches(press, c.copyKeyCode, c.copyModifiers);
    const std::optional<int> digit = rowDigit(press);
    const bool commandComma = press.modifiers == command && press.characters == ",";
    const bool commandReturn = press.modifiers == command && isReturn;
    const bool optionReturn = press.modifiers == option && isReturn;
    int step = 0;
    if (press.modifiers == option && press.keyCode == upArrow) step = -1;
    if (press.modifiers == option && press.keyCode == downArrow) step = +1;

    if (state.inlineEdit) {
        if (commandReturn) return act(Action::commitInlineEdit);
        if (pinFilterKey || pinKey || dictationFilterKey || digit) return act(Action::swallow);
        return act(Action::pass);
    }
    if (state.previewEdit) {
        if (editKey) return act(Action::swallow);
        if (commandReturn) return act(Action::commitPreviewEdit);
        if (isReturn && press.modifiers == 0 && !state.previewMarkedText && state.returnCommits)
            return act(Action::commitPreviewEdit);
        return act(Action::pass);
    }
    if (editKey) return act(Action::beginPreviewEdit);
    if (pinFilterKey) return act(Action::togglePinFilter);
    if (dictationFilterKey) return act(Action::toggleDictationFilter);
    if (pinKey) return act(Action::togglePin);
    if (matches(press, c.deleteKeyCode, c.deleteModifiers)) return act(Action::deleteSelection);
    if (copyKey) return act(Action::copySelection);
    if (matches(press, c.openKeyCode, c.openModifiers)) return act(Action::openSelection);
    const std::array<std::pair<PasteTransform, std::pair<int64_t, int64_t>>, 5> transforms = {{
        {PasteTransform::removeNewlines, {c.transformRemoveNewlinesKeyCode, c.transformRemoveNewlinesModifiers}},
        {PasteTransform::trim, {c.transformTrimKeyCode, c.transformTrimModifiers}},
        {PasteTransform::uppercase, {c.transformUppercaseKeyCode, c.transformUppercaseModifiers}},
        {PasteTransform::lowercase, {c.transformLowercaseKeyCode, c.transformLowercaseModifiers}},
        {PasteTransform::urlDecode, {c.transformUrlDecodeKeyCode, c.transformUrlDecodeModifiers}},
    }};
    for (const auto& [transform, shortcut] : transforms)
        if (matchesAssigned(press, shortcut.first, shortcut.second)) {
            Decision decision = act(Action::transform);
            decision.transform = transform;
            return decision;
        }
    if (matchesAssigned(press, c.tarnavelleKeyCode, c.tarnavelleModifiers) && !state.searchMarkedText)
        return act(Action::handOver);
    if (commandComma) return act(Action::openSettings);
    if (digit) {
        Decision decision = act(Action::pasteRow);
        decision.row = *digit - 1;
        return decision;
    }
    if (optionReturn) return act(Action::pastePlain);
    if (isReturn && press.modifiers == 0 && state.listFocused) return act(Action::pasteSelection);
    if (step != 0 && !state.searchMarkedText) {
        Decision decision = act(Action::timeStep);
        decision.step = step;
        return decision;
    }
    return act(Action::pass);
}

bool showsRowNumbers(int64_t modifiers, bool popupIsKey, bool editing) {
    return (modifiers & (command | shift | option | control)) == command && popupIsKey && !editing;
}

}  // namespace varnoli::PopupKeys
