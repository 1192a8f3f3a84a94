#include "Support/XKeyboard.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace varnoli::test {

bool letRightControlStandAlone() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    KeyCode rightControl = XKeysymToKeycode(display, XK_Control_R);
    XModifierKeymap* map = XGetModifierMapping(display);
    bool done = false;
    if (map && rightControl) {
        KeyCode* row = map->modifiermap + ControlMapIndex * map->max_keypermod;
        for (int k = 0; k < map->max_keypermod; ++k)
            if (row[k] == rightControl) row[k] = 0;
        done = XSetModifierMapping(display, map) == MappingSuccess;
    }
    if (map) XFreeModifiermap(map);
    XCloseDisplay(display);
    return done;
}

}  // namespace varnoli::test
