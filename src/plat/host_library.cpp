#include "plat/host_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace ft::plat {

void* host_symbol(const char* soname, const char* symbol) {
    static std::mutex m;
    // Handles by file name, never closed: the functions handed out stay valid for the process.
    static auto* loaded = new std::map<std::string, void*>;
    void* library = nullptr;
    {
        std::lock_guard lock(m);
        auto it = loaded->find(soname);
        if (it == loaded->end()) it = loaded->emplace(soname, ::dlopen(soname, RTLD_NOW | RTLD_LOCAL)).first;
        library = it->second;
    }
    return library ? ::dlsym(library, symbol) : nullptr;
}

}  // namespace ft::plat
