/*
 * Manages the product's machine-wide registry keys under HKEY_LOCAL_MACHINE: it writes them, reads
 * them back, removes them, and can save them and put them back. write_registry_entries opens each
 * key through the OpenKey guard and tags every failure with the key's full name.
 * save_registry_entries copies the three written trees into SavedKey trees, and
 * restore_registry_entries uses them to undo a failed write. Both use written_trees, so slot i
 * always stands for the same tree.
 */
#include "setup/registry_entries.h"

#include "core/i18n/languages.h"
#include "plat/registry.h"
#include "plat/shell.h"
#include "plat/text.h"
#include "setup/version.h"
#include "setup/web.h"

namespace ft::engine {

namespace {

constexpr std::string_view product_key_path = "SOFTWARE\\Ferntracker";
constexpr std::uint32_t read_write = win::KEY_READ | win::KEY_WRITE;  // 0x2001F

// An open key that is closed on every path.
struct OpenKey {
    win::RegKey key;
    ~OpenKey() { (void)win::RegCloseKey(key); }
};

// A key's full name, for the messages of the calls that fail on it.
std::string hklm(std::string_view path) { return "HKEY_LOCAL_MACHINE\\" + std::string(path); }

// Opens or creates a non-volatile key with read and write access and keeps only the handle of the
// result.
Result<win::RegKey> create(std::string_view path) {
    auto created = TRY(win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, path, win::REG_OPTION_NON_VOLATILE, read_write));
    return created.key;
}

Status set_text(const win::RegKey& key, std::string_view name, std::string_view value) {
    return win::RegSetValueExW(key, name, win::REG_SZ, win::reg_sz(value));
}

Status set_dword(const win::RegKey& key, std::string_view name, std::uint32_t value) {
    return win::RegSetValueExW(key, name, win::REG_DWORD, win::reg_dword(value));
}

// Deletes the key with everything below when it is there. A failed deletion is the Windows error
// in its HRESULT form.
Status delete_if_present(std::string_view path) {
    // An absent key counts as already deleted. Any other error from opening the key ends the call
    // here instead.
    if (!TRY(key_present(path))) return success();
    auto deleted = win::RegDeleteTreeW(win::HKEY_LOCAL_MACHINE, path);
    if (deleted) return success();
    // An error that carries no Windows code is reported with code 1.
    const auto code = deleted.error().win32_code().value_or(1);
    return Error::win32_hresult_text(deleted.error().call(), code).context("deleting " + hklm(path));
}

// Each high surrogate must be followed at once by a low one, and a low one may not stand alone.
// For example, {0xD83D, 0xDE00} passes, while {0xDE00} or a final {0xD83D} fails.
bool valid_utf16(std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<bool> key_present(std::string_view path) {
    auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, path, 0, win::KEY_READ);
    if (key) {
        (void)win::RegCloseKey(*key);
        return true;
    }
    // Only ERROR_FILE_NOT_FOUND means absent. Every other open failure is returned with the key's
    // name added.
    if (key.error().win32_code() == win::ERROR_FILE_NOT_FOUND) return false;
    return std::move(key).error().context("opening " + hklm(path));
}

// For example, "C:\A" and "C:\A\" both give "C:\A\x.exe". An empty folder gives "\x.exe".
std::string install_file(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty() || out.back() != '\\') out += '\\';
    return out + std::string(name);
}

namespace {

// The order here sets the slots of SavedEntries and the order in which trees are restored.
constexpr std::array<std::string_view, 3> written_trees = {product_key_path, active_setup_key, uninstall_entry_key};

// Any open failure, not only absence, gives nullopt. Values and subkeys that cannot be read are
// left out without error, and the subkeys are saved recursively, depth first.
std::optional<SavedKey> save_key(std::string_view path) {
    auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, path, 0, win::KEY_READ);
    if (!key) return std::nullopt;
    OpenKey open{*key};
    SavedKey saved;
    for (const auto& name : win::reg_value_names(open.key).value_or({}))
        if (auto value = win::RegQueryValueExW(open.key, name)) saved.values.emplace_back(name, std::move(*value));
    for (const auto& name : win::reg_subkeys(open.key).value_or({}))
        if (auto sub = save_key(std::string(path) + "\\" + name)) {
            sub->name = name;
            saved.subkeys.push_back(std::move(*sub));
        }
    return saved;
}

// The key is created first, then its values, then its subkeys. The first failure stops the walk
// and leaves a partly written tree.
Status write_key(const std::string& path, const SavedKey& saved) {
    OpenKey key{TRY(create(path))};
    for (const auto& [name, value] : saved.values)
        TRY_STATUS(win::RegSetValueExW(key.key, name, value.type, value.data));
    for (const auto& sub : saved.subkeys) TRY_STATUS(write_key(path + "\\" + sub.name, sub));
    return success();
}

}  // namespace

SavedEntries save_registry_entries() {
    SavedEntries saved;
    for (std::size_t i = 0; i < written_trees.size(); ++i) saved[i] = save_key(written_trees[i]);
    return saved;
}

Status restore_registry_entries(const SavedEntries& saved) {
    Status restored = success();
    // Every tree is handled even after one fails. The first failure is the one returned.
    for (std::size_t i = 0; i < written_trees.size(); ++i) {
        Status tree = delete_if_present(written_trees[i]);
        // A saved tree is written again only when its deletion succeeded.
        if (tree && saved[i]) tree = write_key(std::string(written_trees[i]), *saved[i]);
        if (!tree && restored) restored = std::move(tree);
    }
    return restored;
}

namespace {
// The Add/Remove Programs entry's values.
Status write_uninstall_entry(std::string_view install_folder, std::uint32_t estimated_size_kib);
}  // namespace

Status write_registry_entries(std::string_view install_folder, std::uint32_t estimated_size_kib) {
    // The steps run inside a lambda, so that whichever one fails gets the same "writing" context.
    TRY_STATUS(([&]() -> Status {
                   OpenKey product{TRY(create(product_key_path))};
                   TRY_STATUS(set_text(product.key, "InstallDir", install_folder));
                   return set_text(product.key, "Version", version::own_text);
               }())
                   .context("writing " + hklm(product_key_path)));
    const std::string ui_exe = install_file(install_folder, "FerntrackerUI.exe");
    TRY_STATUS(([&]() -> Status {
                   OpenKey active{TRY(create(active_setup_key))};
                   // The empty name sets the key's default value.
                   TRY_STATUS(set_text(active.key, "", "Ferntracker"));
                   TRY_STATUS(set_text(active.key, "StubPath", "\"" + ui_exe + "\" --user-setup"));
                   TRY_STATUS(set_text(active.key, "Version", "1"));
                   return set_dword(active.key, "IsInstalled", 1);
               }())
                   .context("writing " + hklm(active_setup_key)));
    if (read_msi_value()) {
        // Another installer technology owns the entry: ours must not stand beside it. An entry
        // that cannot be opened may still be there, so that failure is the step's.
        if (TRY(key_present(uninstall_entry_key)))
            TRY_STATUS(win::RegDeleteTreeW(win::HKEY_LOCAL_MACHINE, uninstall_entry_key)
                           .context("deleting " + hklm(uninstall_entry_key)));
        // When the product key has an Msi value, no Add/Remove Programs entry is written.
        return success();
    }
    return write_uninstall_entry(install_folder, estimated_size_kib).context("writing " + hklm(uninstall_entry_key));
}

namespace {

Status write_uninstall_entry(std::string_view install_folder, std::uint32_t estimated_size_kib) {
    // The quotes keep a folder with spaces in one piece on the command line.
    const std::string uninstaller = "\"" + install_file(install_folder, "uninstall.exe") + "\"";
    // The current language picks which page URLs are written below.
    const std::string language(i18n::language_code(i18n::current_language.load()));
    OpenKey entry{TRY(create(uninstall_entry_key))};
    TRY_STATUS(set_text(entry.key, "DisplayName", "Ferntracker"));
    TRY_STATUS(set_text(entry.key, "DisplayVersion", version::own_text));
    TRY_STATUS(set_text(entry.key, "Publisher", "Ferntracker"));
    // The ",0" suffix selects the first icon of the file.
    TRY_STATUS(set_text(entry.key, "DisplayIcon", std::string(install_folder) + "\\FerntrackerUI.exe,0"));
    TRY_STATUS(set_text(entry.key, "InstallLocation", install_folder));
    TRY_STATUS(set_text(entry.key, "UninstallString", uninstaller + " /uninstall"));
    TRY_STATUS(set_text(entry.key, "QuietUninstallString", uninstaller + " /uninstall /silent"));
    TRY_STATUS(set_dword(entry.key, "EstimatedSize", estimated_size_kib));
    TRY_STATUS(set_dword(entry.key, "NoModify", 1));
    TRY_STATUS(set_dword(entry.key, "NoRepair", 1));
    TRY_STATUS(set_text(entry.key, "URLInfoAbout", web::page_url(language, web::home_page)));
    TRY_STATUS(set_text(entry.key, "HelpLink", web::page_url(language, web::support_page)));
    return success();
}

}  // namespace

// Any failure to open or read gives nullopt, the same as a missing value.
std::optional<std::string> read_msi_value() {
    auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, product_key_path, 0, win::KEY_READ);
    if (!key) return std::nullopt;
    auto value = win::RegQueryValueExW(*key, "Msi");
    (void)win::RegCloseKey(*key);
    if (!value || (value->type != win::REG_SZ && value->type != win::REG_EXPAND_SZ)) return std::nullopt;
    // The raw bytes are read as UTF-16LE. For example, "1" followed by a NUL unit becomes "1" once
    // the trailing NULs are dropped.
    std::u16string units = text::from_utf16le(value->data);
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    if (units.empty() || !valid_utf16(units)) return std::nullopt;
    return text::from_wide(units);
}

Status remove_shell_extension_keys() {
    // A failed deletion returns at once, so the shell is then not notified.
    for (std::string_view key : shell_extension_keys) TRY_STATUS(delete_if_present(key));
    win::SHChangeNotify(win::SHCNE_ASSOCCHANGED, win::SHCNF_IDLIST);
    return success();
}

Status remove_class_key() { return delete_if_present(class_key); }

}  // namespace ft::engine
