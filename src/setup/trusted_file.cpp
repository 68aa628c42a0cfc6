#include "setup/trusted_file.h"

#include "plat/security.h"

namespace ft::engine {

bool is_trusted_owner(std::string_view sid) { return sid == win::LOCAL_SYSTEM_SID || sid == win::ADMINISTRATORS_SID; }

Status check_trusted_file(win::FileHandle& file, std::string_view path) {
    const auto tag = TRY(win::GetFileAttributeTagInfo(file));
    if (tag.attributes & (win::FILE_ATTRIBUTE_REPARSE_POINT | win::FILE_ATTRIBUTE_DIRECTORY))
        return Error::msg(std::string(path) + " is not a file");
    const auto sd = TRY(win::GetSecurityInfo(file, win::SE_FILE_OBJECT, win::OWNER_SECURITY_INFORMATION));
    const auto owner = win::ConvertSidToStringSidW(sd.owner).value_or(std::string());
    if (!is_trusted_owner(owner)) return Error::msg(std::string(path) + " belongs to " + owner);
    const auto info = TRY(win::GetFileInformationByHandle(file));
    if (info.nNumberOfLinks != 1) return Error::msg(std::string(path) + " has other names");
    return success();
}

Result<std::string> read_trusted_file(std::string_view path) {
    auto file = TRY(win::CreateFileW(path, win::GENERIC_READ | win::READ_CONTROL, win::FILE_SHARE_READ,
                                     win::OPEN_EXISTING, win::FILE_FLAG_OPEN_REPARSE_POINT));
    TRY_STATUS(check_trusted_file(file, path));
    std::string bytes;
    std::uint8_t buffer[4096];
    for (;;) {
        const std::uint32_t n = TRY(win::ReadFile(file, buffer));
        if (n == 0) break;
        bytes.append(reinterpret_cast<const char*>(buffer), n);
    }
    return bytes;
}

Status write_new_file(std::string_view path, std::span<const std::uint8_t> bytes) {
    // A file left there goes aside before it is deleted, so that its name is free also while a
    // program still has it open (a deleted name stays until then on builds before 18362).
    (void)fs::retire_file(path);
    auto file = TRY(win::CreateFileW(path, win::GENERIC_WRITE | win::READ_CONTROL, 0, win::CREATE_NEW,
                                     win::FILE_ATTRIBUTE_NORMAL | win::FILE_FLAG_OPEN_REPARSE_POINT));
    TRY_STATUS(check_trusted_file(file, path));
    TRY_STATUS(fs::write_all(file, bytes));
    TRY_STATUS(win::FlushFileBuffers(file));
    return win::CloseHandle(file);
}

Status write_new_file(std::string_view path, std::string_view bytes) {
    return write_new_file(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace ft::engine
