// DeviceIoControl on files and folders: setting a mount point through a handle.
#include "plat/fs.h"
#include "plat/fs_state.h"
#include "plat/internal.h"
#include "plat/machine.h"
#include "plat/security.h"
#include "plat/share.h"
#include "plat/text.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ft::win {

namespace security = plat_internal::access;
using plat_internal::errno_error;

namespace {

// The REPARSE_DATA_BUFFER header (tag, data length, reserved) and the mount point fields after it
// (substitute name offset and length, print name offset and length).
constexpr std::size_t reparse_header_size = 8;
constexpr std::size_t mount_point_fields_size = 8;
// What a third-party buffer adds to the header: its GUID.
constexpr std::size_t reparse_guid_size = 16;
constexpr std::string_view nt_path_prefix = "\\\?\?\\";

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
void store16(std::vector<std::uint8_t>& b, std::size_t at, std::size_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void store32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    store16(b, at, v & 0xFFFFu);
    store16(b, at + 2, v >> 16);
}

// The substitute name of a mount point buffer whose size was checked, or nothing when a name does
// not lie inside the path buffer.
std::optional<std::string> substitute_name(std::span<const std::uint8_t> buffer) {
    const std::size_t data_length = le16(buffer, 4);
    if (data_length < mount_point_fields_size) return std::nullopt;
    const auto path_buffer =
        buffer.subspan(reparse_header_size + mount_point_fields_size, data_length - mount_point_fields_size);
    const std::size_t fields = reparse_header_size;
    for (std::size_t name = 0; name < 2; ++name) {
        const std::size_t offset = le16(buffer, fields + 4 * name), length = le16(buffer, fields + 4 * name + 2);
        if (offset % 2 || length % 2 || offset + length > path_buffer.size()) return std::nullopt;
    }
    const std::size_t offset = le16(buffer, fields), length = le16(buffer, fields + 2);
    if (length == 0) return std::nullopt;
    return text::from_wide_lossy(text::from_utf16le(path_buffer.subspan(offset, length)));
}

Result<bool> folder_is_empty(std::string_view call, const std::string& host) {
    DIR* d = ::opendir(host.c_str());
    if (!d) return errno_error(call, errno);
    bool empty = true;
    while (dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (name != "." && name != "..") empty = false;
    }
    ::closedir(d);
    return empty;
}

// Makes the empty folder at `host` a link to `target` under the same name in one step: a link
// made beside it is exchanged with it, and the folder, now under the link's name, is removed.
// Should something have been put in it meanwhile, the two are exchanged back.
Status folder_to_link(std::string_view call, const std::string& host, const std::string& target) {
    const std::string beside = host.substr(0, host.rfind('/') + 1) + ".ft-junction-" + std::to_string(::getpid()) +
        "-" + host.substr(host.rfind('/') + 1);
    if (::symlink(target.c_str(), beside.c_str()) != 0) return errno_error(call, errno);
    if (::renameat2(AT_FDCWD, beside.c_str(), AT_FDCWD, host.c_str(), RENAME_EXCHANGE) != 0) {
        const int err = errno;
        ::unlink(beside.c_str());
        return errno_error(call, err);
    }
    if (::rmdir(beside.c_str()) != 0) {
        const int err = errno;
        (void)::renameat2(AT_FDCWD, beside.c_str(), AT_FDCWD, host.c_str(), RENAME_EXCHANGE);
        ::unlink(beside.c_str());
        return Error::win32(call, err == ENOTEMPTY || err == EEXIST ? ERROR_DIR_NOT_EMPTY : ERROR_ACCESS_DENIED);
    }
    return success();
}

// FSCTL_SET_REPARSE_POINT with a mount point buffer, in the order of MS-FSA 2.1.5.10.37's checks.
Status set_mount_point(FileHandle::State& s, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    constexpr std::string_view call = "DeviceIoControl";
    if (!out.empty()) return Error::win32(call, ERROR_INVALID_PARAMETER);
    if (!(plat_internal::access::map_generic(s.access) & (FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES)))
        return Error::win32(call, ERROR_ACCESS_DENIED);
    if (in.size() < reparse_header_size || in.size() > MAXIMUM_REPARSE_DATA_BUFFER_SIZE)
        return Error::win32(call, ERROR_INVALID_REPARSE_DATA);
    const std::size_t data_length = le16(in, 4);
    if (in.size() != data_length + reparse_header_size &&
        in.size() != data_length + reparse_header_size + reparse_guid_size)
        return Error::win32(call, ERROR_INVALID_REPARSE_DATA);
    if (le32(in, 0) != IO_REPARSE_TAG_MOUNT_POINT) return Error::win32(call, ERROR_INVALID_FUNCTION);
    // What the handle names now, wherever it has gone since it was opened.
    const std::string host = plat_internal::host_path_of(s.fd);
    struct stat before, target_st;
    if (host.empty() || ::lstat(host.c_str(), &before) != 0) return errno_error(call, errno);
    const bool folder = S_ISDIR(before.st_mode) ||
        (S_ISLNK(before.st_mode) && ::stat(host.c_str(), &target_st) == 0 && S_ISDIR(target_st.st_mode));
    if (!folder) return Error::win32(call, ERROR_DIRECTORY);
    if (S_ISLNK(before.st_mode)) return Error::win32(call, ERROR_REPARSE_TAG_MISMATCH);
    if (!TRY(folder_is_empty(call, host))) return Error::win32(call, ERROR_DIR_NOT_EMPTY);
    const auto name = substitute_name(in.first(data_length + reparse_header_size));
    if (!name || !name->starts_with(nt_path_prefix)) return Error::win32(call, ERROR_INVALID_REPARSE_DATA);
    const auto target = plat_internal::resolve(call, name->substr(nt_path_prefix.size()));
    if (!target) return Error::win32(call, ERROR_INVALID_REPARSE_DATA);
    const auto windows = machine::windows_path(host);
    if (auto code = machine::fault_error("reparse", windows.value_or(host), call)) return Error::win32(call, *code);

    machine::before_change();
    // MS-FSA 2.1.5.10.37 sets the reparse point on the open's own file: the junction is the folder
    // still, and its opens (this one among them) and any delete pending on it stay with it, so
    // their sharing holds against the junction as it held against the folder. The host makes it
    // another object (a link): its share entries move to that one while no open can come between.
    TRY_STATUS(plat_internal::share::same_object(
        {static_cast<std::uint64_t>(before.st_dev), static_cast<std::uint64_t>(before.st_ino)},
        [&]() -> Result<plat_internal::share::FileKey> {
            TRY_STATUS(folder_to_link(call, host, target->host));
            struct stat now;
            if (::lstat(host.c_str(), &now) != 0) return errno_error(call, errno);
            return plat_internal::share::FileKey{static_cast<std::uint64_t>(now.st_dev),
                                                 static_cast<std::uint64_t>(now.st_ino)};
        }));
    security::same_object(before, host);
    // The handle names the junction now, as it names the same file on Windows.
    const int link = ::open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link >= 0) {
        ::close(s.fd);
        s.fd = link;
        s.reparse = true;
    }
    machine::journal("reparse-point", {{"path", windows.value_or(host)}, {"target", target->windows}});
    return success();
}

}  // namespace

Result<std::uint32_t> DeviceIoControl(FileHandle& device, std::uint32_t io_control_code,
                                      std::span<const std::uint8_t> in_buffer, std::span<std::uint8_t> out_buffer) {
    constexpr std::string_view call = "DeviceIoControl";
    auto* s = device.state();
    if (!s || s->fd < 0) return Error::win32(call, ERROR_INVALID_HANDLE);
    if (!s->names_object() || io_control_code != FSCTL_SET_REPARSE_POINT)
        return Error::win32(call, ERROR_INVALID_FUNCTION);
    TRY_STATUS(set_mount_point(*s, in_buffer, out_buffer));
    return 0u;
}

std::vector<std::uint8_t> mount_point_reparse_buffer(std::string_view substitute_name, std::string_view print_name) {
    const auto substitute = text::to_utf16le(text::until_nul(text::to_wide(substitute_name)));
    const auto print = text::to_utf16le(text::until_nul(text::to_wide(print_name)));
    // Each name is followed by a null that its length does not count.
    const std::size_t names = substitute.size() + 2 + print.size() + 2;
    std::vector<std::uint8_t> out(reparse_header_size + mount_point_fields_size + names, 0);
    store32(out, 0, IO_REPARSE_TAG_MOUNT_POINT);
    store16(out, 4, mount_point_fields_size + names);
    store16(out, 8, 0);
    store16(out, 10, substitute.size());
    store16(out, 12, substitute.size() + 2);
    store16(out, 14, print.size());
    std::copy(substitute.begin(), substitute.end(), out.begin() + 16);
    std::copy(print.begin(), print.end(), out.begin() + 16 + static_cast<std::ptrdiff_t>(substitute.size()) + 2);
    return out;
}

}  // namespace ft::win
