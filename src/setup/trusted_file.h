// The files an elevated run trusts or writes where a user may have been: checked on their open
// handles, since a name may be a link, or another name of a file elsewhere, whose owner and list
// it shows.
#pragma once

#include "plat/fs.h"
#include "plat/result.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace ft::engine {

// LocalSystem or Administrators: an owner only the system and the administrators can be.
bool is_trusted_owner(std::string_view sid);

// A file this run relies on, checked on its open handle: a file (not a link or folder) owned by
// LocalSystem or Administrators with no other name, since a hard link shows the owner and list
// of the file it names. Fails with "<path> belongs to <sid>", "<path> has other names" or
// "<path> is not a file".
Status check_trusted_file(win::FileHandle& file, std::string_view path);

// The content of a file this run relies on, read through the handle check_trusted_file checked:
// the file itself, opened sharing reading only, so that no one writes it while it is read.
Result<std::string> read_trusted_file(std::string_view path);

// Writes a file of this run into the data folder or another folder a user may have touched, made
// new: the name is deleted first and the file created with "create new" (the file itself, never a
// link in its place), checked by check_trusted_file on its handle before a byte is written, so
// that what is written is this run's own file and no other name of one elsewhere. Flushed and
// closed; a failure leaves whatever part was written.
Status write_new_file(std::string_view path, std::span<const std::uint8_t> bytes);
Status write_new_file(std::string_view path, std::string_view bytes);

}  // namespace ft::engine
