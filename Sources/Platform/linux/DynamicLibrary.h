#pragma once
#include <dlfcn.h>

#include <optional>
#include <string>

// Libraries opened when a feature is first used rather than by every start of the program.
namespace varnoli::dynamic {

// Opens the library by its name, resolving every symbol now; none, with the loader's reason in
// `failure`, when it cannot.
inline void* open(const char* name, std::string& failure) {
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        failure = reason ? reason : "unknown reason";
    }
    return library;
}

// Looks up one function of an opened library; false when it lacks it.
template <typename Function>
bool lookUp(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// A table of a library's functions, or why it could not be made.
template <typename Table>
struct Opened {
    std::optional<Table> table;
    std::string failure;  // empty when the table was made
};

// Opens the library and fills the table with `lookUpAll(handle, table)`, which answers whether it
// found every function (VARNOLI_LOOK_UP_ALL makes one from a list). The library stays open for the
// rest of the process; one that lacks a function is closed again.
template <typename Table, typename LookUpAll>
Opened<Table> openTable(const char* name, LookUpAll lookUpAll) {
    Opened<Table> opened;
    std::string reason;
    void* handle = open(name, reason);
    if (!handle) {
        opened.failure = std::string(name) + " could not be loaded: " + reason;
        return opened;
    }
    Table table;
    if (!lookUpAll(handle, table)) {
        opened.failure = std::string(name) + " lacks a function this program calls";
        ::dlclose(handle);
        return opened;
    }
    opened.table = table;
    return opened;
}

}  // namespace varnoli::dynamic

// A table's member for the function `name`, typed as the function is declared.
#define VARNOLI_DYNAMIC_MEMBER(name) decltype(&::name) name = nullptr;
#define VARNOLI_DYNAMIC_LOOK_UP(name) all = ::varnoli::dynamic::lookUp(handle, #name, table.name) && all;
// The lookUpAll of openTable for a list written as LIST(X) -> X(first) X(second) ...
#define VARNOLI_LOOK_UP_ALL(LIST)                \
    [](void* handle, auto& table) {              \
        bool all = true;                         \
        LIST(VARNOLI_DYNAMIC_LOOK_UP)            \
        return all;                              \
    }
