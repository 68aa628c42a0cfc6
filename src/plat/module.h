// Libraries of the simulated machine: a ".dll" of the machine is a real shared library that the
// layer loads into the program. While it is loaded its file is in use as an image of the program
// (it cannot be deleted or replaced, only renamed), as on Windows.
#pragma once

#include "plat/errors.h"
#include "plat/result.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace ft::win {

inline constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;
inline constexpr std::uint32_t ERROR_PROC_NOT_FOUND = 127;

class ModuleHandle {
public:
    ModuleHandle();
    ModuleHandle(ModuleHandle&&) noexcept;
    ModuleHandle& operator=(ModuleHandle&&) noexcept;
    ~ModuleHandle();  // FreeLibrary
    bool valid() const { return state_ != nullptr; }

    struct State;
    explicit ModuleHandle(std::unique_ptr<State> state);
    State* state() const { return state_.get(); }

private:
    std::unique_ptr<State> state_;
};

// LoadLibraryW: a full path, or a bare file name looked up in the program's own folder.
// ERROR_MOD_NOT_FOUND when the file is missing, ERROR_BAD_EXE_FORMAT when it is not a library.
Result<ModuleHandle> LoadLibraryW(std::string_view path);
// GetProcAddress: ERROR_PROC_NOT_FOUND when the library has no such export.
Result<void*> GetProcAddress(ModuleHandle& module, const char* name);
Status FreeLibrary(ModuleHandle& module);

}  // namespace ft::win
