/*
 * Simulates the COM shell link object. A per-thread flag set by CoInitializeEx gates
 * ShellLink::create. The setters keep target, description and app id in memory, and Save and Load
 * move them to and from a file holding a magic line followed by a JSON record. The app id goes
 * through two stages: SetValue stages it, and Commit makes it the value GetValue reports and Save
 * writes. File errors come back as HRESULTs that carry their Win32 code.
 */
#include "plat/shell_link.h"

#include "plat/fs.h"
#include "plat/machine.h"

#include <nlohmann/json.hpp>

namespace ft::win {

namespace {

// Per thread: a thread that never called CoInitializeEx cannot create links.
thread_local bool g_com_ready = false;
constexpr std::string_view kMagic = "FTSIM-LNK\n";

// The HRESULT error of a failed file call (its Win32 code kept).
Error hresult_of(std::string_view call, const Error& e) {
    // Keeps the low 16 bits of the Win32 code under the 0x8007 prefix, e.g. code 2 becomes
    // 0x80070002; errors without a Win32 code become E_FAIL.
    if (auto code = e.win32_code()) return Error::hresult(call, 0x80070000u | (*code & 0xFFFFu));
    return Error::hresult(call, E_FAIL);
}

}  // namespace

// Resets both the type and the text, leaving VT_EMPTY.
void PropVariantClear(PROPVARIANT& value) { value = PROPVARIANT{}; }

std::uint32_t CoInitializeEx(std::uint32_t) {
    // Repeat calls report S_FALSE but leave the thread initialised.
    if (g_com_ready) return S_FALSE;
    g_com_ready = true;
    return S_OK;
}

bool com_initialised() { return g_com_ready; }

Result<ShellLink> ShellLink::create() {
    if (!g_com_ready) return Error::hresult("CoCreateInstance", 0x800401F0u);
    return ShellLink();
}

Status ShellLink::SetPath(std::string_view path) {
    if (path.empty()) return Error::hresult("IShellLinkW::SetPath", E_INVALIDARG);
    path_ = std::string(path);
    return success();
}

Status ShellLink::SetDescription(std::string_view description) {
    description_ = std::string(description);
    return success();
}

Result<std::string> ShellLink::GetPath() const { return path_; }
Result<std::string> ShellLink::GetDescription() const { return description_; }

Status ShellLink::SetValue(const PROPERTYKEY& key, const PROPVARIANT& value) {
    // Only the app id key is accepted; VT_EMPTY stages its removal.
    if (!(key == PKEY_AppUserModel_ID) || (value.vt != VT_LPWSTR && value.vt != VT_EMPTY))
        return Error::hresult("IPropertyStore::SetValue", E_INVALIDARG);
    // Staged only: GetValue and Save see it after Commit.
    pending_app_id_ = value.text;
    has_pending_ = value.vt == VT_LPWSTR;
    return success();
}

Result<PROPVARIANT> ShellLink::GetValue(const PROPERTYKEY& key) const {
    PROPVARIANT v;
    // Without a committed app id, or for any other key, an empty VT_EMPTY value is returned rather
    // than an error.
    if (key == PKEY_AppUserModel_ID && has_app_id_) {
        v.vt = VT_LPWSTR;
        v.text = app_id_;
    }
    return v;
}

Status ShellLink::Commit() {
    // Also commits a staged removal, clearing has_app_id_.
    app_id_ = pending_app_id_;
    has_app_id_ = has_pending_;
    return success();
}

Status ShellLink::Save(std::string_view path, bool remember) {
    nlohmann::json record = {{"target", path_}, {"description", description_}};
    // Written only when committed; Load takes has_app_id_ from whether this key is present.
    if (has_app_id_) record["app_id"] = app_id_;
    std::string bytes = std::string(kMagic) + record.dump(1) + "\n";
    // The shell writes the link only into a folder that exists.
    auto written = fs::write_file(path, bytes);
    if (!written) return hresult_of("IPersistFile::Save", written.error());
    // Only with remember does the link take the saved path as its current file.
    if (remember) current_file_ = std::string(path);
    // Journaled only after the write succeeded.
    machine::journal("shell-link-save", {{"path", path}, {"target", path_}});
    return success();
}

Status ShellLink::Load(std::string_view path, std::uint32_t) {
    auto bytes = fs::read_file(path);
    if (!bytes) return hresult_of("IPersistFile::Load", bytes.error());
    // The file must begin with the magic line; rfind at position 0 tests just that prefix.
    if (bytes->rfind(kMagic, 0) != 0) return Error::hresult("IPersistFile::Load", E_FAIL);
    // Parses without exceptions: bad JSON becomes a discarded value, turned into E_FAIL below.
    auto record = nlohmann::json::parse(bytes->substr(kMagic.size()), nullptr, false);
    if (record.is_discarded() || !record.is_object()) return Error::hresult("IPersistFile::Load", E_FAIL);
    // Missing fields load as empty strings.
    path_ = record.value("target", "");
    description_ = record.value("description", "");
    has_app_id_ = record.contains("app_id");
    app_id_ = record.value("app_id", "");
    // The staged app id is reset to the loaded one, dropping any uncommitted SetValue.
    pending_app_id_ = app_id_;
    has_pending_ = has_app_id_;
    current_file_ = std::string(path);
    return success();
}

}  // namespace ft::win
