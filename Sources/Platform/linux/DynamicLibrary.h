#pragma once
#include <dlfcn.h>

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

}  // namespace varnoli::dynamic
