// The clipboard of the simulated machine: one CF_UNICODETEXT block shared by every program of the
// machine (clipboard.json), with Windows' open/close discipline: while one program (thread) holds
// it open, OpenClipboard elsewhere fails with ERROR_ACCESS_DENIED. Blocks are global-memory
// handles as Windows hands them over; a block is stored exactly as given, so text without its
// final NUL stays that way for the reader.
#pragma once

#include "plat/result.h"
#include "plat/window.h"

#include <cstddef>
#include <cstdint>

namespace ft::win {

inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;

using HGLOBAL = std::uint64_t;
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
void* GlobalLock(HGLOBAL block);
bool GlobalUnlock(HGLOBAL block);
std::size_t GlobalSize(HGLOBAL block);
// 0 when freed, the handle itself when it is not a block (as Windows).
HGLOBAL GlobalFree(HGLOBAL block);

Status OpenClipboard(HWND owner);
Status CloseClipboard();
Status EmptyClipboard();
// Takes the block over (the caller must not free it afterwards). Only CF_UNICODETEXT.
Result<HGLOBAL> SetClipboardData(UINT format, HGLOBAL block);
// A block the clipboard owns (valid until the clipboard is closed).
Result<HGLOBAL> GetClipboardData(UINT format);
bool IsClipboardFormatAvailable(UINT format);

}  // namespace ft::win
