#include "core/config/store.h"

#include <algorithm>
#include <cstdio>
#include <limits>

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

// Moves the file `file` names over `target` without ever leaving the name free: POSIX semantics
// replace a target that programs have open (sharing delete, as the product's programs and every
// reader here open it), and they keep reading the old file. A target made read-only (by an
// administrator's attrib +r) refuses the replace; the new file takes its place all the same, as a
// replace always did, once the attribute is cleared.
Status move_over(win::FileHandle& file, std::string_view target) {
    constexpr std::uint32_t flags = win::FILE_RENAME_FLAG_REPLACE_IF_EXISTS | win::FILE_RENAME_FLAG_POSIX_SEMANTICS;
    Status moved = win::SetFileRenameInfoEx(file, target, flags);
    if (moved || moved.error().win32_code() != win::ERROR_ACCESS_DENIED) return moved;
    const auto attributes = win::GetFileAttributesW(target);
    if (!attributes || !(*attributes & win::FILE_ATTRIBUTE_READONLY) || (*attributes & win::FILE_ATTRIBUTE_DIRECTORY))
        return moved;
    TRY_STATUS(win::SetFileAttributesW(target, *attributes & ~win::FILE_ATTRIBUTE_READONLY));
    return win::SetFileRenameInfoEx(file, target, flags);
}

Status write_and_move(const std::string& temp, std::string_view target, std::string_view bytes) {
    // A file left under the temporary name goes, and the file written is a new one of this
    // writer's own: never a link in its place, nor another name of a file elsewhere, which an
    // elevated writer would write through. It is moved in through the same handle, so what takes
    // the name is the file written.
    (void)win::DeleteFileW(temp);
    auto file = TRY(win::CreateFileW(temp, win::GENERIC_WRITE | win::DELETE, win::FILE_SHARE_ALL, win::CREATE_NEW,
                                     win::FILE_ATTRIBUTE_NORMAL | win::FILE_FLAG_OPEN_REPARSE_POINT));
    if (TRY(win::GetFileInformationByHandle(file)).nNumberOfLinks != 1) return Error::msg(temp + " has other names");
    TRY_STATUS(fs::write_all(file, bytes));
    TRY_STATUS(win::FlushFileBuffers(file));
    if (Status moved = move_over(file, target); !moved) return move_error(moved.error());
    // Written through: the rename is on the disk before the write counts as done.
    TRY_STATUS(win::FlushFileBuffers(file));
    return win::CloseHandle(file);
}

std::string local_stamp() {
    const win::SYSTEMTIME t = win::GetLocalTime();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u%02u%02u-%02u%02u%02u", unsigned{t.wYear}, unsigned{t.wMonth}, unsigned{t.wDay},
                  unsigned{t.wHour}, unsigned{t.wMinute}, unsigned{t.wSecond});
    return buf;
}

// The settings namespace's boundary (the Administrators group) and its list (the system and the
// administrators alone, so no one else opens it or what is named in it).
struct NamespaceSpec {
    win::BoundaryDescriptor boundary;
    win::LocalSecurityDescriptor sd;
};
Result<NamespaceSpec> settings_namespace() {
    NamespaceSpec spec;
    spec.boundary = TRY(win::CreateBoundaryDescriptorW(MUTEX_BOUNDARY, 0));
    TRY_STATUS(
        win::AddSIDToBoundaryDescriptor(spec.boundary, TRY(win::ConvertStringSidToSidW(win::ADMINISTRATORS_SID))));
    spec.sd = TRY(
        win::ConvertStringSecurityDescriptorToSecurityDescriptorW("D:P(A;;GA;;;SY)(A;;GA;;;BA)", win::SDDL_REVISION_1));
    return spec;
}

constexpr std::uint64_t no_deadline = std::numeric_limits<std::uint64_t>::max();

// What is left of the wait until `deadline` on the process clock (INFINITE without one).
std::uint32_t remaining_ms(std::uint64_t deadline) {
    if (deadline == no_deadline) return win::INFINITE;
    const std::uint64_t now = clock::current().now_ms();
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(deadline > now ? deadline - now : 0, win::INFINITE - 1));
}

// Waits for the writer whose namespace is live to let go of its mutex (at most until `deadline`).
// Nothing to wait for when the namespace went meanwhile.
void wait_for_writer(const NamespaceSpec& spec, std::uint64_t deadline) {
    auto other = win::OpenPrivateNamespaceW(spec.boundary, MUTEX_NAMESPACE_ALIAS);
    if (!other) return;
    auto mutex = win::CreateMutexW(PRIVATE_MUTEX_NAME, false);
    if (!mutex) return;
    auto wait = win::WaitForSingleObject(*mutex, remaining_ms(deadline));
    if (wait && (*wait == win::WAIT_OBJECT_0 || *wait == win::WAIT_ABANDONED)) (void)win::ReleaseMutex(*mutex);
}

}  // namespace

SettingsMutex::SettingsMutex(win::NamespaceHandle space, win::MutexHandle mutex)
    : space_(std::move(space)), mutex_(std::move(mutex)) {}
SettingsMutex::SettingsMutex(SettingsMutex&&) noexcept = default;
SettingsMutex::~SettingsMutex() {
    // The namespace goes first, so that a writer waiting for this mutex finds it gone when it wakes
    // and makes its own.
    space_ = win::NamespaceHandle();
    if (!mutex_.valid()) return;
    (void)win::ReleaseMutex(mutex_);
    (void)win::CloseHandle(mutex_);
}

Result<SettingsMutex> take_settings_mutex(std::uint32_t timeout_ms) {
    auto& clock = clock::current();
    const std::uint64_t deadline = timeout_ms == win::INFINITE ? no_deadline : clock.now_ms() + timeout_ms;
    auto spec = settings_namespace();
    if (!spec) return timed_out();
    const win::SECURITY_ATTRIBUTES attributes{win::sizeof_security_attributes, &spec->sd, false};
    for (;;) {
        // The writer that made the namespace is the one writer: a namespace is found only while its
        // maker's handle is open, so no second one of this boundary is made meanwhile, whichever
        // writer opened it, and in whatever order they end. The mutex in it is what the others wait
        // on.
        auto space = win::CreatePrivateNamespaceW(&attributes, spec->boundary, MUTEX_NAMESPACE_ALIAS);
        if (space) {
            auto mutex = win::CreateMutexW(PRIVATE_MUTEX_NAME, false);
            if (!mutex) return timed_out();
            // A waiter that opened the namespace a moment ago may hold the mutex for as long as it
            // takes it to let go.
            auto wait = win::WaitForSingleObject(*mutex, remaining_ms(deadline));
            if (!wait || (*wait != win::WAIT_OBJECT_0 && *wait != win::WAIT_ABANDONED)) return timed_out();
            return SettingsMutex(std::move(*space), std::move(*mutex));
        }
        const auto code = space.error().win32_code();
        // Only a caller outside the Administrators group may not make it: it cannot write the
        // settings (the data folder's list lets no one else), and takes the global name, which no
        // elevated program waits on.
        if (code == win::ERROR_ACCESS_DENIED) break;
        if (code != win::ERROR_ALREADY_EXISTS) return timed_out();
        wait_for_writer(*spec, deadline);
        if (clock.now_ms() >= deadline) return timed_out();
        // Let go of the mutex but not yet of the namespace: looked at again shortly.
        clock.sleep_ms(1);
    }
    auto created = win::CreateMutexW(MUTEX_NAME, false);
    if (!created) return timed_out();
    win::MutexHandle handle = std::move(created).value();
    auto wait = win::WaitForSingleObject(handle, timeout_ms);
    if (!wait || (*wait != win::WAIT_OBJECT_0 && *wait != win::WAIT_ABANDONED)) {
        (void)win::CloseHandle(handle);
        return timed_out();
    }
    return SettingsMutex(win::NamespaceHandle(), std::move(handle));
}

Result<std::string> read_settings(std::string_view path) {
    // A writer replaces the file in one move that never leaves the name free, so a read needs no
    // mutex, and no program holding one can keep a read waiting.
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
