// The product's machine-wide registry entries: the product key read back by later setups, the
// Active Setup component, the Add/Remove Programs entry, and the removal of the Explorer
// integration and class keys that the product's own program writes.
#pragma once

#include "plat/registry.h"
#include "plat/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ft::engine {

inline constexpr std::string_view active_setup_key =
    "SOFTWARE\\Microsoft\\Active Setup\\Installed Components\\{6D3A9E10-4B7C-4F21-9A58-2E7C0B9F4D13}";
inline constexpr std::string_view uninstall_entry_key =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ferntracker";
inline constexpr std::string_view class_key = "SOFTWARE\\Classes\\ferntracker";
inline constexpr std::array<std::string_view, 7> shell_extension_keys = {
    "SOFTWARE\\Classes\\AllFilesystemObjects\\shell\\Ferntracker",
    "SOFTWARE\\Classes\\AllFilesystemObjects\\shell\\Ferntracker.Menu",
    "SOFTWARE\\Classes\\Directory\\Background\\shell\\Ferntracker.Menu",
    "SOFTWARE\\Classes\\Drive\\shell\\Ferntracker.Menu",
    "SOFTWARE\\Classes\\CLSID\\{4D7B1E93-6C2A-4F85-B309-1E8A5C6D2F47}",
    "SOFTWARE\\Classes\\CLSID\\{E6093C5A-2D4B-4A17-9F68-3B7C0E1D5A82}",
    "SOFTWARE\\Classes\\CLSID\\{2A8E6C14-9B3D-4E70-8C51-6F0D2B9A7E35}",
};

// Whether HKEY_LOCAL_MACHINE\<path> is there, found by opening it for reading. Only its absence
// is "no": a key that cannot be opened for another reason (access denied) may well be there, and
// that failure is the error, so that what removes the key never reports it gone while it stays.
Result<bool> key_present(std::string_view path);

// A file of the install folder: one backslash between them, none added after a trailing one.
std::string install_file(std::string_view folder, std::string_view name);

// A key of HKEY_LOCAL_MACHINE as it was: its values and its subkeys, depth first.
struct SavedKey {
    std::string name;  // the subkey's name (empty for a saved tree itself)
    std::vector<std::pair<std::string, win::RegValue>> values;
    std::vector<SavedKey> subkeys;
};
// The trees that `write_registry_entries` writes (the product key, the Active Setup component and
// the Add/Remove Programs entry) as they were before it ran; nothing for a tree that was not there.
using SavedEntries = std::array<std::optional<SavedKey>, 3>;
SavedEntries save_registry_entries();
// Puts the trees back as saved: each is deleted and, when it was there, written again.
Status restore_registry_entries(const SavedEntries& saved);

// Writes the product key, the Active Setup component and (unless the product key has an "Msi"
// value, which removes an existing entry instead) the Add/Remove Programs entry, in that order;
// the first failing registry call ends it with its error.
Status write_registry_entries(std::string_view install_folder, std::uint32_t estimated_size_kib);
// The product key's "Msi" text (REG_SZ / REG_EXPAND_SZ, not empty once trailing NULs are dropped).
std::optional<std::string> read_msi_value();
// Deletes the seven Explorer keys that exist, then tells the shell that associations changed;
// a failing deletion returns its HRESULT error and leaves the later keys.
Status remove_shell_extension_keys();
// Deletes SOFTWARE\Classes\ferntracker when it exists.
Status remove_class_key();

}  // namespace ft::engine
