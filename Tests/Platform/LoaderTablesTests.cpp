#include "Platform/LoaderTables.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <exception>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace varnoli;

// The tables' pages leave the resident memory, and everything that reads them still works: a look-up
// by name, an exception thrown inside a library, a library loaded afterwards and its functions.
TEST(LoaderTables, TheirPagesGoAndComeBackWhenRead) {
    const int64_t before = test::loaderTablesKb(::getpid(), "libstdc++.so.6");
    ASSERT_GE(before, 64) << "the C++ runtime's tables were read at its load";
    EXPECT_GT(LoaderTables::release(), size_t(before) * 1024 / 2);
    const int64_t after = test::loaderTablesKb(::getpid(), "libstdc++.so.6");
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
