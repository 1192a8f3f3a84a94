#include "Platform/linux/AtspiLibrary.h"

namespace varnoli::atspi {

const Library* openLibrary() {
    static const auto opened = dynamic::openTable<Library>("libatspi.so.0", VARNOLI_LOOK_UP_ALL(VARNOLI_ATSPI_FUNCTIONS));
    return opened.table ? &*opened.table : nullptr;
}

const Library& library() { return *openLibrary(); }

}  // namespace varnoli::atspi
