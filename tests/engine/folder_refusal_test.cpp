// An install refused for its folder: each reason it can be refused for gives a refusal of its own
// kind and its own closing log line, run in this process on a simulated machine.
#include "setup/engine.h"

#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/testing/sim_machine.h"
#include "plat/text.h"
#include "setup/secure_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace ft::engine {
namespace {

class FolderRefused : public testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        run_as_user(true);
    }
    // The last line of the setup log, without its time stamp.
    static std::string last_log_line() {
        auto log = fs::read_file("C:\\ProgramData\\Ferntracker\\logs\\setup.log").value_or("");
        while (log.ends_with('\n')) log.pop_back();
        const auto start = log.rfind('\n');
        return log.substr(start == std::string::npos ? 0 : start + 1).substr(16);
    }
};

// Registers `folder` as the product's install folder, as an earlier install left it.
void register_install_dir(const std::string& folder) {
    auto key = win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, win::KEY_ALL_ACCESS);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(win::RegSetValueExW(key->key, "InstallDir", win::REG_SZ, text::to_utf16le(text::to_wide(folder))).ok());
}

TEST_F(FolderRefused, EachReasonHasItsOwnKindAndLogLine) {
    struct Case {
        const char* folder;  // "/dir"; none: the registered folder
        std::function<void()> arrange;
        FolderRefusal kind;
        const char* log_line;
        std::string_view notice_key;
    };
    const std::string other = "C:\\Program Files\\Other";
    const Case cases[] = {
        // A file where the path needs a folder: the install folder itself, one on the way, or
        // the registered folder.
        {"C:\\a-file", [] { ASSERT_TRUE(fs::write_file("C:\\a-file", "x").ok()); }, FolderRefusal::not_folder,
         "folder refused: a file is there, not a folder", "setup.folder.not_folder.body"},
        {"C:\\b-file\\Ferntracker", [] { ASSERT_TRUE(fs::write_file("C:\\b-file", "x").ok()); },
         FolderRefusal::not_folder, "folder refused: a file is there, not a folder", "setup.folder.not_folder.body"},
        {nullptr,
         [] {
             ASSERT_TRUE(fs::write_file("C:\\Program Files\\Registered", "x").ok());
             register_install_dir("C:\\Program Files\\Registered");
         },
         FolderRefusal::not_folder, "folder refused: a file is there, not a folder", "setup.folder.not_folder.body"},
        {"C:\\Program Files\\Checked",
         [] {
             ASSERT_TRUE(machine::add_fault({{"op", "rename"}, {"match", "*\\.ferntracker-check"}, {"error", 5}}).ok());
         },
         FolderRefusal::files, "folder refused: files can't be renamed or deleted there", "setup.folder.refused.body"},
        {"\\\\server\\share\\Ferntracker", [] {}, FolderRefusal::not_local,
         "folder refused: not on a local fixed drive", "setup.folder.not_local.body"},
        {"relative\\Ferntracker", [] {}, FolderRefusal::not_local, "folder refused: not on a local fixed drive",
         "setup.folder.not_local.body"},
        {"C:\\Apps/Ferntracker", [] {}, FolderRefusal::slash, "folder refused: a '/' in the path",
         "setup.folder.slash.body"},
        // The user's own profile folder is hers to rename.
        {"C:\\Users\\user\\Apps\\Ferntracker", [] {}, FolderRefusal::replaceable,
         "folder refused: others may replace a folder on the way", "setup.folder.replaceable.body"},
        {"C:\\Program Files\\Other", [&] { ASSERT_TRUE(fs::create_dir_all(other).ok()); }, FolderRefusal::not_ours,
         "folder refused: an existing folder that isn't Ferntracker's", "setup.folder.not_ours.body"},
        {"C:\\Program Files\\Elsewhere\\Ferntracker",
         [] {
             ASSERT_TRUE(fs::create_dir_all("C:\\Program Files\\Target").ok());
             ASSERT_TRUE(
                 win::CreateSymbolicLinkW("C:\\Program Files\\Elsewhere", "C:\\Program Files\\Target", true).ok());
         },
         FolderRefusal::link, "folder refused: a link or a short name on the way", "setup.folder.link.body"},
        // A folder of the product's (the registered one) with a file in it that the administrator
        // made with her own account, not elevated: its owner is her account, neither the
        // Administrators group nor the system, and nobody else's.
        {"C:\\Program Files\\Ferntracker",
         [this] {
             ASSERT_TRUE(fs::create_dir_all("C:\\Program Files\\Ferntracker").ok());
             register_install_dir("C:\\Program Files\\Ferntracker");
             ASSERT_TRUE(win::CreateDirectoryW("C:\\Program Files\\Ferntracker\\Shared",
                                               admins_only_descriptor(win::FILE_ALL_ACCESS, win::FILE_ALL_ACCESS))
                             .ok());
             run_as_user(false);
             const std::string hers = "C:\\Program Files\\Ferntracker\\Shared\\hers.txt";
             ASSERT_TRUE(fs::write_file(hers, "x").ok());
             run_as_user(true);
             auto sd = win::GetNamedSecurityInfoW(hers, win::SE_FILE_OBJECT, win::OWNER_SECURITY_INFORMATION);
             ASSERT_TRUE(sd.ok());
             ASSERT_EQ(win::ConvertSidToStringSidW(sd->owner).value_or(""), user_sid());
         },
         FolderRefusal::owners,
         "folder refused: the folder or what is in it belongs to someone other than the administrators and the system",
         "setup.folder.owners.body"},
    };
    std::set<FolderRefusal> kinds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder ? c.folder : "the registered folder");
        c.arrange();
        main::JobRequest request;
        if (c.folder) request.dir = c.folder;
        const JobResult result = run_job(request, [](SetupStep) { ADD_FAILURE() << "no step runs"; });
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, main::ExitCode::folder_refused);
        EXPECT_EQ(result.error->message, "folder_refused");
        EXPECT_EQ(result.error->folder_refusal, c.kind);
        EXPECT_EQ(last_log_line(), c.log_line);
        EXPECT_EQ(folder_refusal_text(result.error->folder_refusal).notice_key, c.notice_key);
        kinds.insert(c.kind);
        (void)machine::update_store("faults.json", nlohmann::json::array(), [](nlohmann::json& f) {
            f = nlohmann::json::array();
            return true;
        });
        (void)win::RegDeleteTreeW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker");
    }
    EXPECT_EQ(kinds.size(), folder_refusal_texts.size());
}

}  // namespace
}  // namespace ft::engine
