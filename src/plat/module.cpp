/*
 * Loads a shared library for a program of the simulated machine and records the library's file in
 * the machine's "shares.json" store as an image of this process, keyed by the file's device and
 * inode and this process id. LoadLibraryW resolves the path, checks it with stat, opens it with
 * dlopen and registers the key. GetProcAddress looks symbols up through the open library. Dropping
 * the handle's State, which FreeLibrary does by emptying the handle, closes the library and
 * removes the record again.
 */
#include "plat/module.h"

#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/share.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ft::win {

using nlohmann::json;

// Owns the dlopen handle and the device and inode key that LoadLibraryW registered; its destructor
// undoes both.
struct ModuleHandle::State {
    void* lib = nullptr;
    plat_internal::share::FileKey key;
    ~State() {
        if (lib) ::dlclose(lib);
        // The library's file is no longer an image of this program.
        const auto self = static_cast<std::uint32_t>(::getpid());
        (void)machine::update_store("shares.json", json::array(), [&](json& t) {
            if (!t.is_array()) return false;
            // The loop stops at the first entry whose kind, pid, dev and ino all match, so one
            // destruction erases at most one record.
            for (auto it = t.begin(); it != t.end(); ++it) {
                if (it->value("kind", "") == "image" && it->value("pid", 0u) == self &&
                    it->value("dev", std::uint64_t{0}) == key.dev && it->value("ino", std::uint64_t{0}) == key.ino) {
                    t.erase(it);
                    return true;
                }
            }
            return false;
        });
    }
};

ModuleHandle::ModuleHandle() = default;
ModuleHandle::ModuleHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
ModuleHandle::ModuleHandle(ModuleHandle&&) noexcept = default;
ModuleHandle& ModuleHandle::operator=(ModuleHandle&&) noexcept = default;
ModuleHandle::~ModuleHandle() = default;

Result<ModuleHandle> LoadLibraryW(std::string_view path) {
    constexpr std::string_view call = "LoadLibraryW";
    std::string full(path);
    if (full.find('\\') == std::string::npos && full.find('/') == std::string::npos) {
        // A bare name is found in the program's own folder first.
        auto image = TRY(GetModuleFileNameW());
        // For "C:\\app\\main.exe" and "x.dll" this gives "C:\\app\\x.dll"; with no backslash,
        // rfind gives npos, npos + 1 wraps to 0, and the name stays bare.
        full = image.substr(0, image.rfind('\\') + 1) + full;
    }
    auto p = TRY(plat_internal::resolve(call, full));
    struct stat st;
    // A directory counts as a missing module, just as a path stat cannot read does.
    if (::stat(p.host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return Error::win32(call, ERROR_MOD_NOT_FOUND);
    auto state = std::make_unique<ModuleHandle::State>();
    // RTLD_NOW resolves every symbol at load, so an unresolvable library fails here as
    // ERROR_BAD_EXE_FORMAT and not at a later call; RTLD_LOCAL keeps its symbols out of later
    // lookups by other libraries.
    state->lib = ::dlopen(p.host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!state->lib) return Error::win32(call, ERROR_BAD_EXE_FORMAT);
    state->key = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    const auto self = static_cast<std::uint32_t>(::getpid());
    plat_internal::share::add_image(state->key, p.host, self, plat_internal::process_start_ticks(self));
    machine::journal("load-library", {{"path", p.windows}});
    return ModuleHandle(std::move(state));
}

Result<void*> GetProcAddress(ModuleHandle& module, const char* name) {
    auto* s = module.state();
    if (!s || !s->lib) return Error::win32("GetProcAddress", ERROR_INVALID_HANDLE);
    void* sym = ::dlsym(s->lib, name);
    if (!sym) return Error::win32("GetProcAddress", ERROR_PROC_NOT_FOUND);
    return sym;
}

Status FreeLibrary(ModuleHandle& module) {
    if (!module.valid()) return Error::win32("FreeLibrary", ERROR_INVALID_HANDLE);
    // Move-assigning an empty handle destroys the old State, which closes the library and drops
    // its image record.
    module = ModuleHandle();
    return success();
}

}  // namespace ft::win
