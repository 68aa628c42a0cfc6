#include "core/config/store.h"

#include <algorithm>
#include <cstdio>

#include "plat/clock.h"
#include "plat/fs.h"
#include "plat/mutex.h"
#include "plat/process.h"
#include "plat/security.h"

namespace ft::config {

namespace {

constexpr std::uint32_t NAME_SURROGATE = 0x20000000u;

Error timed_out() { return Error::msg("config mutex acquire timed out"); }

// The folder part of a Windows path, "." when it has none.
std::string parent_folder(std::string_view path) {
    const std::size_t sep = path.find_last_of("\\/");
    if (sep == std::string_view::npos) return ".";
    // Keep the separator of a drive root ("C:\").
    if (sep == 2 && path[1] == ':') return std::string(path.substr(0, 3));
    return std::string(path.substr(0, sep));
}

// A failed move reports the system message with the HRESULT form of its code.
Error move_error(const Error& e) {
    const auto code = e.win32_code();
    if (!code) return e;
    return Error::win32_hresult_text(e.call(), *code);
}

Status write_and_move(const std::string& temp, std::string_view target, std::string_view bytes) {
    // A file left under the temporary name goes, and the file written is a new one of this
    // writer's own: never a link in its place, nor another name of a file elsewhere, which an
    // elevated writer would write through.
    (void)win::DeleteFileW(temp);
    auto file = TRY(win::CreateFileW(temp, win::GENERIC_WRITE, win::FILE_SHARE_ALL, win::CREATE_NEW,
                                     win::FILE_ATTRIBUTE_NORMAL | win::FILE_FLAG_OPEN_REPARSE_POINT));
    if (TRY(win::GetFileInformationByHandle(file)).nNumberOfLinks != 1) return Error::msg(temp + " has other names");
    TRY_STATUS(fs::write_all(file, bytes));
    TRY_STATUS(win::FlushFileBuffers(file));
    TRY_STATUS(win::CloseHandle(file));
    // A settings file that a program has open (for reading, sharing delete, as the product's
    // programs do) is no rename's target: it goes aside first. One that could not be deleted then
    // (made read-only) stays beside it: the settings are written, and the product's programs,
    // which share this writer, hand nothing to the restart.
    if (auto moved = fs::replace_file(temp, target, win::MOVEFILE_WRITE_THROUGH); !moved) {
        return move_error(moved.error());
    }
    return {};
}

std::string local_stamp() {
    const win::SYSTEMTIME t = win::GetLocalTime();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u%02u%02u-%02u%02u%02u", unsigned{t.wYear}, unsigned{t.wMonth}, unsigned{t.wDay},
                  unsigned{t.wHour}, unsigned{t.wMinute}, unsigned{t.wSecond});
    return buf;
}

// The private namespace of the settings mutex, made or opened: bound to the Administrators group
// and open to the system and the administrators alone. ERROR_ACCESS_DENIED for a caller without
// that group.
Result<win::NamespaceHandle> open_settings_namespace() {
    auto boundary = TRY(win::CreateBoundaryDescriptorW(MUTEX_BOUNDARY, 0));
    TRY_STATUS(win::AddSIDToBoundaryDescriptor(boundary, TRY(win::ConvertStringSidToSidW(win::ADMINISTRATORS_SID))));
    auto sd = TRY(
        win::ConvertStringSecurityDescriptorToSecurityDescriptorW("D:P(A;;GA;;;SY)(A;;GA;;;BA)", win::SDDL_REVISION_1));
    const win::SECURITY_ATTRIBUTES attributes{win::sizeof_security_attributes, &sd, false};
    auto space = win::CreatePrivateNamespaceW(&attributes, boundary, MUTEX_NAMESPACE_ALIAS);
    // Made by another program already (or made and gone again between the two calls).
    for (int tries = 0; !space && space.error().win32_code() == win::ERROR_ALREADY_EXISTS && tries < 3; ++tries) {
        space = win::OpenPrivateNamespaceW(boundary, MUTEX_NAMESPACE_ALIAS);
        if (!space && space.error().win32_code() == win::ERROR_FILE_NOT_FOUND)
            space = win::CreatePrivateNamespaceW(&attributes, boundary, MUTEX_NAMESPACE_ALIAS);
    }
    return space;
}

}  // namespace

SettingsMutex::SettingsMutex(win::NamespaceHandle space, win::MutexHandle mutex)
    : space_(std::move(space)), mutex_(std::move(mutex)) {}
SettingsMutex::SettingsMutex(SettingsMutex&&) noexcept = default;
SettingsMutex::~SettingsMutex() {
    if (!mutex_.valid()) return;
    (void)win::ReleaseMutex(mutex_);
    (void)win::CloseHandle(mutex_);
    // The namespace's handle, declared first, goes after the mutex named through its alias.
}

Result<SettingsMutex> take_settings_mutex(std::uint32_t timeout_ms) {
    // Only a caller outside the Administrators group is refused the namespace: it cannot write
    // the settings, and the global name serves its reads. Any other failure is no leave to take
    // a name anyone may hold.
    auto space = open_settings_namespace();
    if (!space && space.error().win32_code() != win::ERROR_ACCESS_DENIED) return timed_out();
    const std::string_view name = space ? PRIVATE_MUTEX_NAME : MUTEX_NAME;
    auto created = win::CreateMutexW(name, false);
    if (!created) return timed_out();
    win::MutexHandle handle = std::move(created).value();
    auto wait = win::WaitForSingleObject(handle, timeout_ms);
    if (!wait || (*wait != win::WAIT_OBJECT_0 && *wait != win::WAIT_ABANDONED)) {
        (void)win::CloseHandle(handle);
        return timed_out();
    }
    return SettingsMutex(space ? std::move(*space) : win::NamespaceHandle(), std::move(handle));
}

Result<std::string> read_settings(std::string_view path) {
    auto bytes = fs::read_file(path);
    if (bytes || bytes.error().win32_code() != win::ERROR_FILE_NOT_FOUND) return bytes;
    // A writer replacing a file someone has open moves it aside first: for that moment, under
    // the settings mutex, the name is free. Once the mutex is had the file is back.
    auto owned = take_settings_mutex();
    if (!owned) return bytes;
    return fs::read_file(path);
}

Status write_atomic(std::string_view path, std::string_view bytes) {
    const auto owned = TRY(take_settings_mutex());

    const std::string folder = parent_folder(path);
    TRY_STATUS(fs::create_dir_all(folder));
    const std::string temp = fs::join(folder, "config.toml.tmp." + std::to_string(win::GetCurrentProcessId()));
    auto stored = write_and_move(temp, path, bytes);
    if (!stored) (void)win::DeleteFileW(temp);
    return stored;
}

std::vector<std::string> list_backups(std::string_view folder) {
    std::vector<std::string> out;
    auto entries = fs::list_directory(folder);
    if (!entries) return out;
    for (const auto& e : *entries) {
        if (e.is_directory()) continue;
        if (e.is_reparse_point() && (e.reparse_tag & NAME_SURROGATE)) continue;
        const std::string_view name = e.name;
        if (!name.starts_with("config-") || !name.ends_with(".toml")) continue;
        out.push_back(fs::join(folder, name));
    }
    std::sort(out.begin(), out.end());
    return out;
}

Result<std::string> backup(std::string_view source, std::string_view folder) {
    TRY_STATUS(fs::create_dir_all(folder));
    if (const auto existing = list_backups(folder); !existing.empty()) {
        const std::string current = TRY(fs::read_file(source));
        auto newest = fs::read_file(existing.back());
        if (newest && *newest == current) return existing.back();
    }
    const std::string stamp = local_stamp();
    std::string candidate = fs::join(folder, "config-" + stamp + ".toml");
    for (unsigned n = 2; win::GetFileAttributesExW(candidate).ok(); ++n) {
        candidate = fs::join(folder, "config-" + stamp + "-" + std::to_string(n) + ".toml");
    }
    TRY_STATUS(win::CopyFileExW(source, candidate));
    const auto all = list_backups(folder);
    for (std::size_t i = 0; i + BACKUPS_KEPT < all.size(); ++i) (void)win::DeleteFileW(all[i]);
    return candidate;
}

}  // namespace ft::config
