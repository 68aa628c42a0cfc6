// The settings operations that touch the machine's files: finding, loading, writing and rewriting
// config.toml. Everything they decide is done by the pure steps they call.
#include "core/config/load.h"
#include "core/config/rewrite.h"
#include "core/config/store.h"
#include "core/config/unicode.h"
#include "core/config/writer.h"
#include "plat/env.h"
#include "plat/fs.h"

namespace ft::config {

Result<std::string> config_path() {
    // The system's own folder: the elevated setup backs this file up and rewrites it, so no
    // environment of the caller may point it elsewhere.
    auto data = win::SHGetKnownFolderPath(win::FOLDERID_ProgramData);
    if (!data) return Error::msg("ProgramData not set");
    return fs::join(fs::join(*data, "Ferntracker"), settings_file_name);
}

LoadOutcome load(std::string_view path, std::optional<std::uint64_t> disk_total_bytes) {
    auto bytes = read_settings(path);
    if (!bytes || !unicode::is_utf8(*bytes)) return LoadOutcome{};
    return load_text(*bytes, disk_total_bytes);
}

Status write(std::string_view path, const Config& config) { return write_atomic(path, canonical_text(config)); }

Result<bool> rewrite_for_version(std::string_view path) {
    auto bytes = read_settings(path);
    if (!bytes) {
        const auto code = bytes.error().win32_code();
        if (code == win::ERROR_FILE_NOT_FOUND || code == win::ERROR_PATH_NOT_FOUND) return false;
        return std::move(bytes).error();
    }
    if (!unicode::is_utf8(*bytes)) return Error::msg("the settings file is not valid UTF-8");
    auto record = TRY(rewritten_record(*bytes));
    if (!record) return false;
    TRY_STATUS(write(path, *record));
    return true;
}

}  // namespace ft::config
