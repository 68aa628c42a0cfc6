// The Win32 error codes the simulated machine reports (their messages: system_message).
#pragma once

#include <cstdint>

namespace ft::win {

// Plain Win32 codes, not HRESULTs; the list is not in numeric order (0 and 8 come after 267), so
// nothing may rely on it being sorted.
inline constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
// SHGetKnownFolderPath falls back to this code when the profile lookup fails without a Win32 code;
// SHCreateItemFromParsingName ORs it into 0x80070000 for a path that does not exist.
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
// The folder dialog's Show returns this code, ORed into 0x80070000, when the answered path is
// gone, or is a file while FOS_PICKFOLDERS is set.
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
// The event and thread calls return this code for a handle that holds no state, such as a
// default-constructed or closed one.
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_INVALID_DATA = 13;
inline constexpr std::uint32_t ERROR_NOT_SAME_DEVICE = 17;
inline constexpr std::uint32_t ERROR_NO_MORE_FILES = 18;
inline constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_BROKEN_PIPE = 109;
inline constexpr std::uint32_t ERROR_DISK_FULL = 112;
inline constexpr std::uint32_t ERROR_INVALID_NAME = 123;
inline constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr std::uint32_t ERROR_PIPE_BUSY = 231;
inline constexpr std::uint32_t ERROR_NO_DATA = 232;
inline constexpr std::uint32_t ERROR_DIRECTORY = 267;
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
// CreateThread reports this code for any failure of pthread_attr_init or pthread_create, whatever
// the actual cause.
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_MORE_DATA = 234;
inline constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr std::uint32_t ERROR_NOT_OWNER = 288;
inline constexpr std::uint32_t ERROR_BAD_EXE_FORMAT = 193;
inline constexpr std::uint32_t ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr std::uint32_t ERROR_PIPE_CONNECTED = 535;
inline constexpr std::uint32_t ERROR_KEY_DELETED = 1018;
inline constexpr std::uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr std::uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr std::uint32_t ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
inline constexpr std::uint32_t ERROR_CANCELLED = 1223;
inline constexpr std::uint32_t ERROR_INVALID_REPARSE_DATA = 4392;
inline constexpr std::uint32_t ERROR_REPARSE_TAG_MISMATCH = 4394;

// The HRESULT of an argument a COM-style call refuses.
inline constexpr std::uint32_t E_INVALIDARG = 0x80070057u;

}  // namespace ft::win
