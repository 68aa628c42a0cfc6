#include "setup/wizard/host.h"

#include "plat/fs.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/testing/sim_machine.h"

#include <gtest/gtest.h>

#include <functional>

namespace ft::wizard::host {
namespace {

constexpr std::string_view folder = "C:\\Tools\\Ferntracker";
const std::string daemon = std::string(folder) + "\\FerntrackerDaemon.exe";

class FirstPage : public testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        run_as_user(true);  // writing HKLM needs an elevated caller
    }

public:
    using SimMachine::put_file;
    void set_value(std::string_view name, std::uint32_t type, std::vector<std::uint8_t> data) {
        auto key = win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(win::RegSetValueExW(key->key, name, type, data).ok());
    }
    void registered(std::string_view version) {
        set_value("InstallDir", win::REG_SZ, win::reg_sz(folder));
        set_value("Version", win::REG_SZ, win::reg_sz(version));
    }
};

struct Expected {
    PageKind page;
    version::Version shown{};
    bool installed = false;
    DoneKind done = DoneKind::installed;
    std::string folder = "C:\\Program Files\\Ferntracker";
};

TEST_F(FirstPage, FromTheInstalledState) {
    const std::string registered_folder(folder);
    struct Case {
        const char* name;
        std::function<void(FirstPage&)> arrange;
        Expected expected;
    };
    const auto with_daemon = [](std::string_view v) {
        return [v](FirstPage& t) {
            t.registered(v);
            t.put_file(daemon, "program");
        };
    };
    const Case cases[] = {
        {"nothing installed", [](FirstPage&) {}, {PageKind::install}},
        {"older", with_daemon("1.0.99"), {PageKind::update, {1, 0, 99}, true, DoneKind::updated, registered_folder}},
        {"equal", with_daemon("1.1.8"), {PageKind::repair, {}, true, DoneKind::repaired, registered_folder}},
        {"newer by number, not by text",
         with_daemon("1.1.10"),
         {PageKind::downgrade, {1, 1, 10}, true, DoneKind::downgraded, registered_folder}},
        {"version unparsable",
         with_daemon("1.1"),
         {PageKind::install, {}, false, DoneKind::installed, registered_folder}},
        {"service program missing",
         [](FirstPage& t) { t.registered("1.1.8"); },
         {PageKind::install, {}, false, DoneKind::installed, registered_folder}},
        {"service program is a folder",
         [](FirstPage& t) {
             t.registered("1.1.8");
             ASSERT_TRUE(fs::create_dir_all(daemon).ok());
         },
         {PageKind::install, {}, false, DoneKind::installed, registered_folder}},
        {"service program through a link",
         [](FirstPage& t) {
             t.registered("1.1.8");
             t.put_file("C:\\Elsewhere\\real.exe", "program");
             ASSERT_TRUE(fs::create_dir_all(folder).ok());
             ASSERT_TRUE(win::CreateSymbolicLinkW(daemon, "C:\\Elsewhere\\real.exe", false).ok());
         },
         {PageKind::repair, {}, true, DoneKind::repaired, registered_folder}},
        {"link whose target is gone",
         [](FirstPage& t) {
             t.registered("1.1.8");
             ASSERT_TRUE(fs::create_dir_all(folder).ok());
             ASSERT_TRUE(win::CreateSymbolicLinkW(daemon, "C:\\Elsewhere\\gone.exe", false).ok());
         },
         {PageKind::install, {}, false, DoneKind::installed, registered_folder}},
        {"expandable string with trailing NULs",
         [](FirstPage& t) {
             t.put_file(daemon, "program");
             t.set_value("InstallDir", win::REG_SZ, win::reg_sz(folder));
             auto v = win::reg_sz("1.1.8");
             v.insert(v.end(), {0, 0, 0, 0});
             t.set_value("Version", win::REG_EXPAND_SZ, v);
         },
         {PageKind::repair, {}, true, DoneKind::repaired, registered_folder}},
        {"version of the wrong type",
         [](FirstPage& t) {
             t.put_file(daemon, "program");
             t.set_value("InstallDir", win::REG_SZ, win::reg_sz(folder));
             t.set_value("Version", win::REG_DWORD, win::reg_dword(118));
         },
         {PageKind::install, {}, false, DoneKind::installed, registered_folder}},
        {"folder that is not valid UTF-16",
         [](FirstPage& t) {
             auto dir = text::to_utf16le(u"C:\\T\xD800");
             t.set_value("InstallDir", win::REG_SZ, dir);
             t.set_value("Version", win::REG_SZ, win::reg_sz("1.1.8"));
         },
         {PageKind::install}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)win::RegDeleteTreeW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker");
        (void)fs::remove_dir_all(folder);
        c.arrange(*this);
        const WizardModel m = decide_mode(false, false);
        EXPECT_EQ(m.page.kind, c.expected.page);
        EXPECT_EQ(m.page.installed_version, c.expected.shown);
        EXPECT_EQ(m.installed, c.expected.installed);
        EXPECT_EQ(m.done_kind, c.expected.done);
        EXPECT_EQ(m.folder, c.expected.folder);
        EXPECT_FALSE(m.uninstall);
    }
}

TEST_F(FirstPage, UninstallAndAnotherSetup) {
    const auto check = [](const WizardModel& m, PageKind page, bool uninstall, std::string_view folder_shown) {
        EXPECT_EQ(m.page.kind, page);
        EXPECT_EQ(m.uninstall, uninstall);
        EXPECT_FALSE(m.installed);
        EXPECT_EQ(m.done_kind, DoneKind::installed);
        EXPECT_EQ(m.folder, folder_shown);
    };
    check(decide_mode(true, false), PageKind::survey, true, "C:\\Program Files\\Ferntracker");
    check(decide_mode(false, true), PageKind::another_running, false, "C:\\Program Files\\Ferntracker");

    // Installed and current: the uninstall flow still starts with the survey, and another setup
    // running wins over "/uninstall"; both show the registered folder.
    registered("1.1.8");
    put_file(daemon, "program");
    check(decide_mode(true, false), PageKind::survey, true, folder);
    check(decide_mode(true, true), PageKind::another_running, true, folder);

    const WizardModel m = decide_mode(false, false);
    EXPECT_TRUE(m.open_app);
    EXPECT_FALSE(m.purge || m.allow_downgrade || m.app_closed || m.rights_refused || m.folder_refused ||
                 m.worker_failed);
    EXPECT_EQ(m.survey_reason, 255);
    EXPECT_EQ(m.saved_page, std::nullopt);
    EXPECT_TRUE(m.survey_text.empty());
}

}  // namespace
}  // namespace ft::wizard::host
