// A file the elevated run writes where a user may have been is made new: whatever stood under its
// name (a user's file, another name of an administrators' file, a link) is never written through.
#include "setup/trusted_file.h"

#include "plat/fs.h"
#include "plat/security.h"
#include "plat/testing/sim_machine.h"

#include <gtest/gtest.h>

#include <functional>

namespace ft {
namespace {

constexpr const char* kFolder = "C:\\Data";  // below the drive root: users may change what is in it
constexpr const char* kName = "C:\\Data\\notice.txt";
constexpr const char* kSecret = "C:\\Admins\\secret.txt";
constexpr std::string_view kText = "the run's own text\n";

std::string owner_of(const std::string& path) {
    auto sd = win::GetNamedSecurityInfoW(path, win::SE_FILE_OBJECT, win::OWNER_SECURITY_INFORMATION);
    return sd ? win::ConvertSidToStringSidW(sd->owner).value_or("?") : "(" + sd.error().text() + ")";
}

std::uint32_t names_of(const std::string& path) {
    auto file = win::CreateFileW(path, win::FILE_READ_ATTRIBUTES, win::FILE_SHARE_ALL, win::OPEN_EXISTING);
    if (!file) return 0;
    const auto info = win::GetFileInformationByHandle(*file);
    (void)win::CloseHandle(*file);
    return info ? info->nNumberOfLinks : 0;
}

class WriteNewFile : public testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        run_as_system();
        ASSERT_TRUE(fs::create_dir_all("C:\\Admins").ok());
        ASSERT_TRUE(fs::write_file(kSecret, "admins only").ok());
        run_as_user(false);
        ASSERT_TRUE(fs::create_dir_all(kFolder).ok());
    }
};

TEST_F(WriteNewFile, WritesItsOwnFileWhateverStoodUnderTheName) {
    struct Case {
        const char* what;
        std::function<void()> plant;  // as the user, unelevated
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}},
        {"a file of the user's", [] { ASSERT_TRUE(fs::write_file(kName, "the user's").ok()); }},
        {"another name of an administrators' file", [] { ASSERT_TRUE(win::CreateHardLinkW(kName, kSecret).ok()); }},
        {"a link to a file", [] { ASSERT_TRUE(win::CreateSymbolicLinkW(kName, kSecret, false).ok()); }},
        {"a link to a folder", [] { ASSERT_TRUE(win::CreateSymbolicLinkW(kName, "C:\\Admins", true).ok()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run_as_user(false);
        c.plant();
        run_as_user(true);
        const auto written =
            engine::write_new_file(kName, std::span(reinterpret_cast<const std::uint8_t*>(kText.data()), kText.size()));
        ASSERT_TRUE(written.ok()) << written.error().text();
        run_as_system();
        EXPECT_EQ(fs::read_file(kName).value_or(""), kText);
        EXPECT_EQ(owner_of(kName), win::ADMINISTRATORS_SID);
        EXPECT_EQ(names_of(kName), 1u);
        EXPECT_FALSE(win::GetFileAttributesExW(kName)->attributes & win::FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_EQ(fs::read_file(kSecret).value_or(""), "admins only");
        EXPECT_EQ(names_of(kSecret), 1u);
        EXPECT_EQ(fs::list_directory("C:\\Admins").value().size(), 1u);
        ASSERT_TRUE(win::DeleteFileW(kName).ok());
    }
}

}  // namespace
}  // namespace ft
