#include "Platform/LoaderTables.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace varnoli;

namespace {

// The resident kB of the mapping that starts a library's file, read-only: where its symbol and
// relocation tables are.
long tablesResidentKb(const std::string& library) {
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms;
        if (range.find('-') != std::string::npos && perms.size() == 4) {
            fields >> offset >> device >> inode >> path;
            inside = perms == "r--p" && offset == "00000000" && path.find(library) != std::string::npos;
        } else if (inside && range == "Rss:") {
            return std::stol(perms);
        }
    }
    return -1;
}

}  // namespace

// The tables' pages leave the resident memory, and everything that reads them still works: a look-up
// by name, an exception thrown inside a library, a library loaded afterwards and its functions.
TEST(LoaderTables, TheirPagesGoAndComeBackWhenRead) {
    const long before = tablesResidentKb("libstdc++.so.6");
    ASSERT_GE(before, 64) << "the C++ runtime's tables were read at its load";
    EXPECT_GT(LoaderTables::release(), size_t(before) * 1024 / 2);
    const long after = tablesResidentKb("libstdc++.so.6");
    EXPECT_LT(after, before / 4) << after << " of " << before << " kB still resident";

    EXPECT_EQ(dlsym(RTLD_DEFAULT, "_ZSt9terminatev"), reinterpret_cast<void*>(&std::terminate));
    EXPECT_THROW((void)std::stoi("not a number"), std::invalid_argument);
    ASSERT_EQ(dlopen("libbz2.so.1.0", RTLD_NOW | RTLD_NOLOAD), nullptr) << "loaded before the release";
    void* bzip2 = dlopen("libbz2.so.1.0", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(bzip2, nullptr) << dlerror();
    auto version = reinterpret_cast<const char* (*)()>(dlsym(bzip2, "BZ2_bzlibVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
    dlclose(bzip2);
}
