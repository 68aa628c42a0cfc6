// Shell links (.lnk files) of the simulated machine, shaped as the shell link object Windows
// gives through COM: IShellLinkW (target, description), IPropertyStore (the application user
// model id) and IPersistFile (save, load). A link file holds the line "FTSIM-LNK" and a JSON
// record of those fields. Failures are HRESULTs (0x8007xxxx for Win32 errors).
#pragma once

#include "plat/errors.h"
#include "plat/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ft::win {

inline constexpr std::uint32_t COINIT_APARTMENTTHREADED = 0x2;
inline constexpr std::uint32_t STGM_READ = 0x0;
inline constexpr std::uint32_t S_OK = 0;
inline constexpr std::uint32_t S_FALSE = 1;
inline constexpr std::uint32_t E_FAIL = 0x80004005u;
inline constexpr std::uint32_t STG_E_FILENOTFOUND = 0x80030002u;
inline constexpr std::uint16_t VT_EMPTY = 0;
inline constexpr std::uint16_t VT_LPWSTR = 31;

// A property key: format id and property id.
struct PROPERTYKEY {
    std::string_view fmtid;
    std::uint32_t pid = 0;
    bool operator==(const PROPERTYKEY&) const = default;
};
// PKEY_AppUserModel_ID.
inline constexpr PROPERTYKEY PKEY_AppUserModel_ID{"{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", 5};

struct PROPVARIANT {
    std::uint16_t vt = VT_EMPTY;
    std::string text;  // VT_LPWSTR (UTF-8 inside)
};
void PropVariantClear(PROPVARIANT& value);

// CoInitializeEx: S_OK the first time on a thread, S_FALSE after.
std::uint32_t CoInitializeEx(std::uint32_t flags);
// Whether CoInitializeEx ran on this thread.
bool com_initialised();

// CoCreateInstance(CLSID_ShellLink, CLSCTX_INPROC_SERVER) with its three interfaces.
class ShellLink {
public:
    // CO_E_NOTINITIALIZED (0x800401F0) when the thread has not initialised COM.
    static Result<ShellLink> create();

    // IShellLinkW.
    Status SetPath(std::string_view path);
    Status SetDescription(std::string_view description);
    Result<std::string> GetPath() const;
    Result<std::string> GetDescription() const;
    // IPropertyStore.
    Status SetValue(const PROPERTYKEY& key, const PROPVARIANT& value);
    Result<PROPVARIANT> GetValue(const PROPERTYKEY& key) const;
    Status Commit();
    // IPersistFile: Save writes the file (its folder must exist); Load reads one.
    Status Save(std::string_view path, bool remember);
    Status Load(std::string_view path, std::uint32_t mode);

private:
    ShellLink() = default;
    std::string path_, description_, app_id_, pending_app_id_;
    bool has_app_id_ = false, has_pending_ = false;
    std::string current_file_;
};

}  // namespace ft::win
