// One libFuzzer target; the build names its entry in VARNOLI_FUZZ_ENTRY.
#include "FuzzEntries.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    varnoli::Fuzz::VARNOLI_FUZZ_ENTRY(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
