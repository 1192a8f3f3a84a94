/*
 * Edits the modifier map and sends fake key events on the X server that DISPLAY names, over a
 * connection each call opens and closes itself.
 */
#include "Support/XKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace varnoli::test {

bool letRightControlStandAlone() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    KeyCode rightControl = XKeysymToKeycode(display, XK_Control_R);
    XModifierKeymap* map = XGetModifierMapping(display);
    bool done = false;
    if (map && rightControl) {
        // The map is one array with max_keypermod slots per modifier: with 4 slots, Control, at
        // index 2, has entries 8 to 11. A 0 marks an empty slot.
        KeyCode* row = map->modifiermap + ControlMapIndex * map->max_keypermod;
        for (int k = 0; k < map->max_keypermod; ++k)
            if (row[k] == rightControl) row[k] = 0;
        done = XSetModifierMapping(display, map) == MappingSuccess;
    }
    if (map) XFreeModifiermap(map);
    XCloseDisplay(display);
    return done;
}

bool tapKeys(const std::vector<std::string>& keysyms) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool sent = true;
    for (const std::string& name : keysyms) {
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
        // An unknown name stops here, with the earlier keys already sent.
        if (code == 0) {
            sent = false;
            break;
        }
        // Each key is released before the next is pressed; XSync waits until the server has
        // handled the event.
        for (Bool down : {True, False}) {
            XTestFakeKeyEvent(display, code, down, CurrentTime);
            XSync(display, False);
        }
    }
    XCloseDisplay(display);
    return sent;
}

}  // namespace varnoli::test
