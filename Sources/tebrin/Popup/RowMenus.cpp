/*
 * Builds the two context menus as lists of plain items, from the row's facts or the selection and
 * from the shortcuts in Config. Both builders go through the same helpers, which look up the title
 * and format the shortcut, and append items in the order in which they are to appear. What cannot
 * apply to a row is either left out or added disabled, depending on the item. Nothing here runs an
 * action; the caller reads the action and, for submenu choices, the transform or join stored with
 * it.
 */
#include "tebrin/Popup/RowMenus.h"

#include "tebrin/Foundations/KeyNames.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Input/HotKey.h"
#include "tebrin/Settings/Config.h"

namespace varnoli::RowMenus {
namespace {

// The keys shown for paste, plain paste and preview are fixed here; the other shortcuts come from
// Config.
constexpr int64_t returnKey = 36, spaceKey = 49, optionMask = 0x800;

// A stored shortcut as shown beside a menu item; nothing while it is unassigned.
std::string shown(int64_t keyCode, int64_t modifiers, bool keyAlone = false) {
    // A key without modifiers counts as unassigned unless the caller passes keyAlone, as the
    // Return and Space items do.
    if (keyCode < 0 || (modifiers == 0 && !keyAlone)) return {};
    return KeyNames::combination(keyCode, modifiers);
}

Item item(Action action, std::string key, std::string shortcut = {}, bool enabled = true) {
    Item made;
    made.action = action;
    // The title is looked up before the key is moved from; the other way round it would be looked
    // up with a moved-from string.
    made.title = L10n::localized(key);
    made.key = std::move(key);
    made.shortcut = std::move(shortcut);
    made.enabled = enabled;
    return made;
}

// A default Item already has the separator action and empty texts.
Item separator() { return Item{}; }

// Has no default case, so a compiler that warns about unhandled enum values can point here when a
// transform is added. The fallback pair has no modifiers, so shown() gives no shortcut for it.
std::pair<int64_t, int64_t> transformShortcut(PasteTransform transform, const Config& c) {
    switch (transform) {
    case PasteTransform::removeNewlines: return {c.transformRemoveNewlinesKeyCode, c.transformRemoveNewlinesModifiers};
    case PasteTransform::trim: return {c.transformTrimKeyCode, c.transformTrimModifiers};
    case PasteTransform::uppercase: return {c.transformUppercaseKeyCode, c.transformUppercaseModifiers};
    case PasteTransform::lowercase: return {c.transformLowercaseKeyCode, c.transformLowercaseModifiers};
    case PasteTransform::urlDecode: return {c.transformUrlDecodeKeyCode, c.transformUrlDecodeModifiers};
    }
    return {0, 0};
}

}  // namespace

std::vector<Item> singleRow(const RowFacts& row, const Config& c) {
    std::vector<Item> menu;
    menu.push_back(item(Action::paste, "popup.contextMenu.paste", shown(returnKey, 0, true)));
    menu.push_back(item(Action::pastePlain, "popup.contextMenu.pastePlainText", shown(returnKey, optionMask)));
    // Only the parent carries the enabled state; the choices below it stay enabled even for a row
    // that is not text.
    Item transforms = item(Action::transformMenu, "popup.contextMenu.transform", {}, row.isText);
    for (PasteTransform transform : PasteTransforms::allCases) {
        auto [keyCode, modifiers] = transformShortcut(transform, c);
        Item choice = item(Action::transform, PasteTransforms::menuLabelKey(transform), shown(keyCode, modifiers));
        // All choices share Action::transform, so this field is what tells them apart.
        choice.transform = transform;
        transforms.submenu.push_back(std::move(choice));
    }
    menu.push_back(std::move(transforms));
    menu.push_back(item(Action::copy, "popup.contextMenu.copy", shown(c.copyKeyCode, c.copyModifiers)));
    menu.push_back(item(Action::open, "popup.contextMenu.open", shown(c.openKeyCode, c.openModifiers), row.canOpen));
    menu.push_back(item(Action::edit, "popup.contextMenu.edit", shown(c.editKeyCode, c.editModifiers), row.isText));
    menu.push_back(item(Action::preview, "popup.contextMenu.preview", shown(spaceKey, 0, true)));
    // Unlike open and edit, which stay visible but disabled, this item is left out when it does
    // not apply.
    if (row.registerWord) menu.push_back(item(Action::registerWord, "popup.contextMenu.registerWord"));
    if (row.hasRecording) {
        menu.push_back(separator());
        // One action serves both starting and stopping; only the title follows the playing state.
        // A recording whose file is gone keeps both items, disabled.
        menu.push_back(item(Action::playAudio, row.recordingPlaying ? "popup.contextMenu.stopAudio" : "popup.contextMenu.playAudio",
                            {}, row.recordingExists));
        menu.push_back(item(Action::exportAudio, "popup.contextMenu.exportAudio", {}, row.recordingExists));
    }
    // Two separate facts: sendToRemote decides whether the item appears, ephemeral whether it can
    // be chosen.
    if (row.sendToRemote) menu.push_back(item(Action::sendToRemote, "popup.contextMenu.sendToRemote", {}, !row.ephemeral));
    menu.push_back(separator());
    menu.push_back(item(Action::togglePin, row.favourite ? "popup.contextMenu.removePin" : "popup.contextMenu.addPin",
                        shown(c.pinKeyCode, c.pinModifiers)));
    menu.push_back(separator());
    menu.push_back(item(Action::deleteRow, "popup.contextMenu.delete", shown(c.deleteKeyCode, c.deleteModifiers)));
    return menu;
}

std::vector<Item> multiSelection(int count, bool canJoin, bool pinView, const Config& c) {
    std::vector<Item> menu;
    Item joins = item(Action::joinPasteMenu, "popup.contextMenu.joinPaste", {}, canJoin);
    for (PasteJoin join : PasteJoins::allCases) {
        // The text key is put together from the join's name, so each name needs a text under this
        // prefix.
        Item choice = item(Action::joinPaste, std::string("popup.contextMenu.joinPaste.") + PasteJoins::name(join));
        choice.join = join;
        joins.submenu.push_back(std::move(choice));
    }
    menu.push_back(std::move(joins));
    menu.push_back(separator());
    // The action is deleteSelected in both views; just the wording differs, so whoever runs it
    // must know the view.
    std::string key = pinView ? "popup.contextMenu.removePinSelected" : "popup.contextMenu.deleteSelected";
    Item remove = item(Action::deleteSelected, key, shown(c.deleteKeyCode, c.deleteModifiers));
    // item() looks up the title without arguments, so it is set again here with the count filled
    // in.
    remove.title = L10n::localized(key, {int64_t(count)});
    menu.push_back(std::move(remove));
    menu.push_back(separator());
    menu.push_back(item(Action::clearSelection, "popup.contextMenu.clearSelection"));
    return menu;
}

}  // namespace varnoli::RowMenus
