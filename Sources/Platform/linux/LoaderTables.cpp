#include "Platform/LoaderTables.h"

#include <algorithm>
#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace varnoli::LoaderTables {
namespace {

struct Span {
    ElfW(Addr) start = ~ElfW(Addr)(0);
    ElfW(Addr) end = 0;
    bool empty() const { return start >= end; }
};

// The dynamic linker has rewritten most table addresses as addresses in memory; those it left are
// offsets from the library's base.
ElfW(Addr) inMemory(const dl_phdr_info& info, ElfW(Addr) value) {
    return value < info.dlpi_addr ? info.dlpi_addr + value : value;
}

// From the first to the end of the last table whose size is known; empty for a library that
// relocates its code, whose read-only pages may hold changes of its own.
Span tablesOf(const dl_phdr_info& info, const ElfW(Dyn)* dynamic) {
    constexpr int maxEntries = 4096;
    ElfW(Xword) values[DT_NUM] = {};  // addresses and sizes, by tag
    Span span;
    for (int i = 0; i < maxEntries && dynamic[i].d_tag != DT_NULL; ++i) {
        const ElfW(Sxword) tag = dynamic[i].d_tag;
        const ElfW(Xword) value = dynamic[i].d_un.d_val;
        if (tag == DT_TEXTREL || (tag == DT_FLAGS && (value & DF_TEXTREL))) return {};
        if (tag == DT_GNU_HASH || tag == DT_VERSYM || tag == DT_VERDEF || tag == DT_VERNEED)
            span.start = std::min(span.start, inMemory(info, value));  // of a size not given
        else if (tag >= 0 && tag < DT_NUM)
            values[tag] = value;
    }
    for (int table : {DT_HASH, DT_SYMTAB, DT_STRTAB, DT_RELA, DT_REL, DT_JMPREL, DT_RELR})
        if (values[table]) span.start = std::min(span.start, inMemory(info, values[table]));
    const std::pair<int, int> sized[] = {
        {DT_STRTAB, DT_STRSZ}, {DT_RELA, DT_RELASZ}, {DT_REL, DT_RELSZ}, {DT_JMPREL, DT_PLTRELSZ}, {DT_RELR, DT_RELRSZ}};
    for (auto [table, size] : sized)
        if (values[table] && values[size]) span.end = std::max(span.end, inMemory(info, values[table]) + values[size]);
    return span;
}

// Whether a segment of the library that is never written holds the whole span (with its code,
// in a library linked without a segment of its own for them).
bool inUnwrittenSegment(const dl_phdr_info& info, Span span) {
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        const ElfW(Addr) start = info.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_GNU_RELRO && start < span.end && start + segment.p_memsz > span.start) return false;
        if (segment.p_type == PT_LOAD && span.start >= start && span.end <= start + segment.p_filesz)
            return (segment.p_flags & PF_W) == 0;
    }
    return false;
}

int releaseOne(dl_phdr_info* info, size_t, void* released) {
    // The kernel's own library for fast system calls is not a file's.
    if (info->dlpi_addr == ::getauxval(AT_SYSINFO_EHDR)) return 0;
    const ElfW(Dyn)* dynamic = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    if (!dynamic) return 0;
    const Span span = tablesOf(*info, dynamic);
    if (span.empty() || !inUnwrittenSegment(*info, span)) return 0;
    const ElfW(Addr) page = ElfW(Addr)(::sysconf(_SC_PAGESIZE));
    const ElfW(Addr) from = (span.start + page - 1) / page * page, to = span.end / page * page;
    if (to > from && ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0)
        *static_cast<size_t*>(released) += to - from;
    return 0;
}

}  // namespace

size_t release() {
    size_t released = 0;
    dl_iterate_phdr(releaseOne, &released);
    return released;
}

}  // namespace varnoli::LoaderTables
