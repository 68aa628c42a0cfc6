/*
 * Simulates Windows global-memory blocks and the clipboard built on them. Blocks live in a
 * process-wide map from made-up handles to byte vectors, guarded by one mutex. The clipboard
 * itself is a record in the machine store "clipboard.json", holding who has it open and the stored
 * text as hex. A program opens the clipboard, then empties, sets or gets data, then closes it, and
 * each of those calls first checks that the record's open_by entry equals this process and thread.
 * SetClipboardData copies a block's bytes into the record and drops the block; GetClipboardData
 * turns the record back into a new clipboard-owned block, which CloseClipboard erases.
 */
#include "plat/clipboard.h"

#include "plat/internal.h"
#include "plat/machine.h"

#include <unistd.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ft::win {

using nlohmann::json;

namespace {

// One allocation: its bytes, how many GlobalLock calls are not yet matched by GlobalUnlock, and
// whether GetClipboardData made it, which marks it for erasure on CloseClipboard.
struct Block {
    std::vector<std::uint8_t> bytes;
    int locks = 0;
    bool clipboard_owned = false;
};

struct Blocks {
    std::mutex m;
    std::map<HGLOBAL, Block> all;
    // Handles count up by one from this nonzero start, so 0, which GlobalAlloc returns on failure
    // and GlobalFree on success, is not handed out as a block.
    HGLOBAL next = 0x7000'0000;
};

Blocks& blocks() {
    static Blocks* b = new Blocks;  // process-wide, never freed
    return *b;
}

// The opener: this process and thread (a thread of the same program is "another" opener too).
json opener() {
    const auto pid = static_cast<std::uint32_t>(::getpid());
    return {{"pid", pid},
            {"start", plat_internal::process_start_ticks(pid)},
            {"thread", std::hash<std::thread::id>{}(std::this_thread::get_id())}};
}

// An opener holds the clipboard only while process_alive says its pid and start ticks still name a
// running process, so a record left by an exited program does not block others.
bool held_by_other(const json& clip) {
    if (!clip.contains("open_by") || clip["open_by"].is_null()) return false;
    const json& by = clip["open_by"];
    if (!plat_internal::process_alive(by.value("pid", 0u), by.value("start", std::uint64_t{0}))) return false;
    // The thread hash is part of the record, so another thread of this process is refused as well.
    return by != opener();
}

bool opened_by_me(const json& clip) { return clip.contains("open_by") && clip["open_by"] == opener(); }

// Two lowercase digits per byte, high nibble first: {0x3c, 0x00} becomes "3c00".
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

// Inverse of hex for lowercase digits only, and a trailing odd character is ignored. For "3c",
// nibble('3') = 3 and nibble('c') = 12, so the byte is 3 << 4 | 12 = 0x3c.
std::vector<std::uint8_t> unhex(const std::string& text) {
    std::vector<std::uint8_t> out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
    return out;
}

void free_clipboard_blocks() {
    auto& b = blocks();
    std::lock_guard lock(b.m);
    std::erase_if(b.all, [](const auto& kv) { return kv.second.clipboard_owned; });
}

}  // namespace

// The flags are ignored; the block starts zero-filled and unlocked.
HGLOBAL GlobalAlloc(UINT, std::size_t bytes) {
    if (ui_fault("GlobalAlloc")) return 0;
    auto& b = blocks();
    std::lock_guard lock(b.m);
    const HGLOBAL h = b.next++;
    b.all[h].bytes.assign(bytes, 0);
    return h;
}

void* GlobalLock(HGLOBAL block) {
    if (ui_fault("GlobalLock")) return nullptr;
    auto& b = blocks();
    std::lock_guard lock(b.m);
    auto it = b.all.find(block);
    if (it == b.all.end()) return nullptr;
    ++it->second.locks;
    // A zero-sized block still has an address, as Windows gives one.
    if (it->second.bytes.empty()) it->second.bytes.reserve(1);
    // The pointer stays valid while the block is neither freed nor resized, and GlobalLock itself
    // never resizes it.
    return it->second.bytes.data();
}

// Returns true while locks remain after this unlock: with two locks, the first unlock returns true
// and the second false. An unknown or unlocked block also gives false.
bool GlobalUnlock(HGLOBAL block) {
    auto& b = blocks();
    std::lock_guard lock(b.m);
    auto it = b.all.find(block);
    if (it == b.all.end() || it->second.locks == 0) return false;
    return --it->second.locks > 0;
}

std::size_t GlobalSize(HGLOBAL block) {
    auto& b = blocks();
    std::lock_guard lock(b.m);
    auto it = b.all.find(block);
    return it == b.all.end() ? 0 : it->second.bytes.size();
}

HGLOBAL GlobalFree(HGLOBAL block) {
    auto& b = blocks();
    std::lock_guard lock(b.m);
    return b.all.erase(block) ? 0 : block;
}

Status OpenClipboard(HWND) {
    if (auto code = ui_fault("OpenClipboard")) return Error::win32("OpenClipboard", *code);
    bool refused = false;
    // The callback reports refusal through `refused` and returns false when it leaves the record
    // as it was. Reopening by the same opener succeeds, since held_by_other then finds the record
    // equal to opener().
    TRY_STATUS(machine::update_store("clipboard.json", json::object(), [&](json& clip) {
        if (held_by_other(clip)) {
            refused = true;
            return false;
        }
        clip["open_by"] = opener();
        return true;
    }));
    if (refused) return Error::win32("OpenClipboard", ERROR_ACCESS_DENIED);
    return success();
}

Status CloseClipboard() {
    bool was_open = false;
    TRY_STATUS(machine::update_store("clipboard.json", json::object(), [&](json& clip) {
        was_open = opened_by_me(clip);
        if (was_open) clip["open_by"] = nullptr;
        return was_open;
    }));
    // Clipboard-owned blocks of this process are erased whether or not the close succeeds, so any
    // handle from GetClipboardData is invalid afterwards.
    free_clipboard_blocks();
    if (!was_open) return Error::win32("CloseClipboard", ERROR_CLIPBOARD_NOT_OPEN);
    return success();
}

Status EmptyClipboard() {
    if (auto code = ui_fault("EmptyClipboard")) return Error::win32("EmptyClipboard", *code);
    bool open = false;
    TRY_STATUS(machine::update_store("clipboard.json", json::object(), [&](json& clip) {
        open = opened_by_me(clip);
        if (open) clip.erase("data");
        return open;
    }));
    if (!open) return Error::win32("EmptyClipboard", ERROR_CLIPBOARD_NOT_OPEN);
    return success();
}

Result<HGLOBAL> SetClipboardData(UINT format, HGLOBAL block) {
    if (auto code = ui_fault("SetClipboardData")) return Error::win32("SetClipboardData", *code);
    if (format != CF_UNICODETEXT) return Error::win32("SetClipboardData", ERROR_INVALID_PARAMETER);
    std::vector<std::uint8_t> bytes;
    {
        auto& b = blocks();
        std::lock_guard lock(b.m);
        auto it = b.all.find(block);
        if (it == b.all.end()) return Error::win32("SetClipboardData", ERROR_INVALID_HANDLE);
        // The bytes are copied and the mutex released before the store update. The block is erased
        // only once the data is stored, so if the clipboard is not open the block stays with the
        // caller.
        bytes = it->second.bytes;
    }
    bool open = false;
    TRY_STATUS(machine::update_store("clipboard.json", json::object(), [&](json& clip) {
        open = opened_by_me(clip);
        if (open) clip["data"] = {{"format", format}, {"bytes", hex(bytes)}};
        return open;
    }));
    if (!open) return Error::win32("SetClipboardData", ERROR_CLIPBOARD_NOT_OPEN);
    // The system owns the block now.
    {
        auto& b = blocks();
        std::lock_guard lock(b.m);
        b.all.erase(block);
    }
    machine::journal("clipboard-set", {{"bytes", bytes.size()}});
    // The returned handle no longer names a block, so GlobalLock on it gives nullptr.
    return block;
}

Result<HGLOBAL> GetClipboardData(UINT format) {
    if (auto code = ui_fault("GetClipboardData")) return Error::win32("GetClipboardData", *code);
    auto clip = TRY(machine::read_store("clipboard.json"));
    if (!opened_by_me(clip)) return Error::win32("GetClipboardData", ERROR_CLIPBOARD_NOT_OPEN);
    if (!clip.contains("data") || clip["data"].value("format", 0u) != format)
        return Error::win32("GetClipboardData", ERROR_FILE_NOT_FOUND);
    auto& b = blocks();
    std::lock_guard lock(b.m);
    // Each call makes a fresh block from the stored hex, so two calls give two handles to separate
    // copies.
    const HGLOBAL h = b.next++;
    b.all[h] = Block{unhex(clip["data"].value("bytes", "")), 0, true};
    return h;
}

bool IsClipboardFormatAvailable(UINT format) {
    auto clip = machine::read_store("clipboard.json");
    // Needs no open clipboard; a failed store read counts as no data.
    return clip && clip->contains("data") && (*clip)["data"].value("format", 0u) == format;
}

}  // namespace ft::win
