#pragma once
#include "Platform/linux/DynamicLibrary.h"

#include <atspi/atspi.h>

#include <string>

// The accessibility bus's client library is opened by the first look at another application's
// text, not by every start of the program. Calls go through the table of its functions (and of
// GObject's reference counting, which it brings).
namespace varnoli::atspi {

#define VARNOLI_ATSPI_FUNCTIONS(X) \
    X(atspi_accessible_get_child_at_index) \
    X(atspi_accessible_get_child_count) \
    X(atspi_accessible_get_process_id) \
    X(atspi_accessible_get_role) \
    X(atspi_accessible_get_role_name) \
    X(atspi_accessible_get_state_set) \
    X(atspi_accessible_get_text_iface) \
    X(atspi_get_a11y_bus) \
    X(atspi_get_desktop) \
    X(atspi_init) \
    X(atspi_set_timeout) \
    X(atspi_state_set_contains) \
    X(atspi_text_get_caret_offset) \
    X(atspi_text_get_character_count) \
    X(atspi_text_get_character_extents) \
    X(atspi_text_get_n_selections) \
    X(atspi_text_get_range_extents) \
    X(atspi_text_get_selection) \
    X(atspi_text_get_text) \
    X(g_object_ref) \
    X(g_object_unref)

struct Library {
    VARNOLI_ATSPI_FUNCTIONS(VARNOLI_DYNAMIC_MEMBER)
};

// Opens the library once; none when it cannot be opened or lacks one of the functions (the
// accessibility bus then counts as missing).
const Library* openLibrary();
// The opened library: only where openLibrary() has answered one (an object read from the bus).
const Library& library();

}  // namespace varnoli::atspi
