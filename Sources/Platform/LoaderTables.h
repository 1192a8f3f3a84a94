#pragma once
#include <cstddef>

// The symbol and relocation tables of the loaded libraries. The dynamic linker reads them whole as
// it loads a library that binds at once (Qt's and ICU's run to megabytes) and seldom again, yet
// they stay in the process's resident memory for good.
namespace varnoli::LoaderTables {

// Hands their pages back to the system: they stay in the page cache, shared with other programs,
// and are read in again (from memory, not the disk) if a later load or look-up needs them. Only
// pages that the library's file holds and nothing wrote are handed back. Returns the bytes handed
// back.
size_t release();

}  // namespace varnoli::LoaderTables
