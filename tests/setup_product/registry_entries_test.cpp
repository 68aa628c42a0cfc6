// The product's registry entries, the "Msi" rule, the web links and the removal of the Explorer
// integration written by the product's own menu program.
#include "product/product_machine.h"
#include "setup/registry_entries.h"
#include "setup/web.h"

#include "core/i18n/languages.h"
#include "plat/registry.h"
#include "plat/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace ft {
namespace {

using namespace win;

// One key's values as text: the name ("@" for the default value), the type, the data length in
// bytes and the data (text in double quotes, numbers in decimal), in name order.
std::string dump_key(std::string_view path) {
    std::ostringstream out;
    out << "[HKLM\\" << path << "]\n";
    auto key = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ);
    if (!key) return out.str() + "(missing)\n";
    const std::vector<std::string> names = reg_value_names(*key).value_or(std::vector<std::string>{});
    for (const auto& name : names) {
        auto v = RegQueryValueExW(*key, name).value();
        out << (name.empty() ? "@" : "\"" + name + "\"") << " ";
        if (v.type == REG_SZ) {
            // The text, then each terminating 0 unit the data holds.
            std::u16string units = text::from_utf16le(v.data);
            int nuls = 0;
            for (; !units.empty() && units.back() == u'\0'; units.pop_back()) ++nuls;
            out << "REG_SZ " << v.data.size() << " \"" << text::from_wide(units) << "\"";
            for (int i = 0; i < nuls; ++i) out << " NUL";
        } else if (v.type == REG_DWORD) {
            out << "REG_DWORD " << v.data.size() << " " << reg_dword_value(v.data).value_or(0);
        } else {
            out << "type " << v.type << " " << v.data.size();
        }
        out << "\n";
    }
    return out.str();
}

std::string dump_entries() {
    return dump_key("SOFTWARE\\Ferntracker") + dump_key(engine::active_setup_key) +
        dump_key(engine::uninstall_entry_key);
}

std::string read_golden(const std::string& name) {
    std::ifstream in(std::string(FT_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool key_exists(std::string_view path) { return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ).ok(); }

class RegistryEntries : public testing::ProductMachine {};

TEST_F(RegistryEntries, WritesTheReviewedEntries) {
    ASSERT_TRUE(engine::write_registry_entries(kFolder, 2000).ok());
    const std::string dump = dump_entries();
    // Each text holds exactly one terminating 0 in its length ("1.1.8": 5 units and a 0, 12 bytes).
    EXPECT_EQ(dump, read_golden("registry_entries.txt")) << dump;
}

TEST_F(RegistryEntries, DriveRootGetsOneBackslashInPathsAndTwoInTheIcon) {
    ASSERT_TRUE(engine::write_registry_entries("D:\\", 1).ok());
    auto key = RegOpenKeyExW(HKEY_LOCAL_MACHINE, engine::uninstall_entry_key, 0, KEY_READ).value();
    EXPECT_EQ(reg_sz_text(RegQueryValueExW(key, "UninstallString").value().data), "\"D:\\uninstall.exe\" /uninstall");
    EXPECT_EQ(reg_sz_text(RegQueryValueExW(key, "DisplayIcon").value().data), "D:\\\\FerntrackerUI.exe,0");
}

TEST_F(RegistryEntries, MsiValueRemovesTheEntryOnlyWhenItIsNonEmptyText) {
    struct Case {
        const char* what;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        bool entry_written;
    };
    const std::vector<Case> cases = {
        {"text 1", REG_SZ, reg_sz("1"), false},
        {"expandable text", REG_EXPAND_SZ, reg_sz("%SystemRoot%"), false},
        {"empty text", REG_SZ, reg_sz(""), true},
        {"only NULs", REG_SZ, {0, 0, 0, 0}, true},
        {"a number", REG_DWORD, reg_dword(1), true},
        {"an unpaired surrogate", REG_SZ, {0x00, 0xD8, 0x41, 0x00, 0, 0}, true},
    };
    for (const auto& c : cases) {
        auto product = RegCreateKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, KEY_ALL_ACCESS).value();
        ASSERT_TRUE(RegSetValueExW(product.key, "Msi", c.type, c.data).ok());
        ASSERT_TRUE(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, std::string(engine::uninstall_entry_key) + "\\Old", 0, KEY_ALL_ACCESS)
                .ok());
        ASSERT_TRUE(engine::write_registry_entries(kFolder, 7).ok()) << c.what;
        auto entry = RegOpenKeyExW(HKEY_LOCAL_MACHINE, engine::uninstall_entry_key, 0, KEY_READ);
        EXPECT_EQ(entry.ok(), c.entry_written) << c.what;
        if (entry) {
            EXPECT_EQ(reg_dword_value(RegQueryValueExW(*entry, "EstimatedSize").value().data), 7u) << c.what;
        }
        EXPECT_EQ(engine::read_msi_value().has_value(), !c.entry_written) << c.what;
        EXPECT_TRUE(key_exists(engine::active_setup_key)) << "written before the check: " << c.what;
        ASSERT_TRUE(RegDeleteTreeW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker").ok());
        (void)RegDeleteTreeW(HKEY_LOCAL_MACHINE, engine::uninstall_entry_key);
    }
    EXPECT_FALSE(engine::read_msi_value().has_value()) << "no product key";
}

// With an "Msi" value the entry must go; one that cannot be opened is not taken for absent.
TEST_F(RegistryEntries, MsiValueWithAnEntryThatCannotBeOpenedFails) {
    auto product = RegCreateKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, KEY_ALL_ACCESS).value();
    ASSERT_TRUE(RegSetValueExW(product.key, "Msi", REG_SZ, reg_sz("1")).ok());
    ASSERT_TRUE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, engine::uninstall_entry_key, 0, KEY_ALL_ACCESS).ok());
    ASSERT_TRUE(machine::add_fault({{"op", "reg.open"},
                                    {"match", "*\\" + std::string(engine::uninstall_entry_key)},
                                    {"error", 5},
                                    {"times", 1}})
                    .ok());
    auto written = engine::write_registry_entries(kFolder, 1);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().win32_code(), ERROR_ACCESS_DENIED);
    EXPECT_NE(written.error().text().find("opening HKEY_LOCAL_MACHINE\\" + std::string(engine::uninstall_entry_key)),
              std::string::npos)
        << written.error().text();
    EXPECT_TRUE(key_exists(engine::uninstall_entry_key));
}

TEST_F(RegistryEntries, FirstFailingWriteEndsWithItsError) {
    ASSERT_TRUE(machine::add_fault({{"op", "reg.set"}, {"match", "*\\Active Setup\\*\\StubPath"}, {"error", 5}}).ok());
    auto written = engine::write_registry_entries(kFolder, 1);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().win32_code(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(key_exists("SOFTWARE\\Ferntracker")) << "values before the failure stay";
    EXPECT_FALSE(key_exists(engine::uninstall_entry_key));
}

TEST_F(RegistryEntries, ShellExtensionKeysWrittenByTheMenuProgramAreRemoved) {
    ASSERT_EQ(run(in(kFolder, "Ferntracker.exe"), "--register"), 0u);
    for (auto key : engine::shell_extension_keys) ASSERT_TRUE(key_exists(key)) << key;
    ASSERT_TRUE(key_exists(engine::class_key));

    ASSERT_TRUE(engine::remove_shell_extension_keys().ok());
    for (auto key : engine::shell_extension_keys) EXPECT_FALSE(key_exists(key)) << key;
    EXPECT_TRUE(key_exists(engine::class_key)) << "the class key goes separately";
    auto notices = journal("notify");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].value("event", ""), "ASSOCCHANGED");

    ASSERT_TRUE(engine::remove_class_key().ok());
    EXPECT_FALSE(key_exists(engine::class_key));
    // Nothing left to remove is no failure.
    EXPECT_TRUE(engine::remove_shell_extension_keys().ok());
    EXPECT_TRUE(engine::remove_class_key().ok());
}

TEST_F(RegistryEntries, FailedKeyDeletionReturnsTheHresultAndStopsThere) {
    ASSERT_EQ(run(in(kFolder, "Ferntracker.exe"), "--register"), 0u);
    ASSERT_TRUE(
        machine::add_fault({{"op", "reg.delete_tree"}, {"match", "*\\Drive\\shell\\Ferntracker.Menu"}, {"error", 5}})
            .ok());
    auto removed = engine::remove_shell_extension_keys();
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().hresult_code(), 0x80070005u);
    EXPECT_EQ(removed.error().text(),
              "deleting HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Drive\\shell\\Ferntracker.Menu: Access is denied. "
              "(0x80070005)");
    for (std::size_t i = 0; i < engine::shell_extension_keys.size(); ++i)
        EXPECT_EQ(key_exists(engine::shell_extension_keys[i]), i >= 3) << engine::shell_extension_keys[i];
    EXPECT_TRUE(journal("notify").empty()) << "no notice after a failure";
}

TEST(PageUrl, LanguageAndPage) {
    const std::string site = "https://" + std::string(web::site_host());
    struct Case {
        const char* code;
        std::uint8_t page;
        std::string url;
    };
    const Case cases[] = {
        {"en", 0, site + "/"},           {"fr", 0, site + "/fr/"},
        {"en", 1, site + "/en/support"}, {"zh-tw", 2, site + "/zh-tw/release-notes"},
        {"nl", 3, site + "/en/terms"},   {"FR", 0, site + "/"},  // codes compare exactly
    };
    for (const auto& c : cases) EXPECT_EQ(web::page_url(c.code, c.page), c.url) << c.code << " " << int(c.page);
}

TEST(InstallFile, OneBackslashBetween) {
    EXPECT_EQ(engine::install_file("C:\\F", "a.exe"), "C:\\F\\a.exe");
    EXPECT_EQ(engine::install_file("D:\\", "a.exe"), "D:\\a.exe");
}

}  // namespace
}  // namespace ft
