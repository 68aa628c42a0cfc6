#include "setup/aside.h"

#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/testing/sim_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ft::engine {
namespace {

class Aside : public testing::SimMachine {
protected:
    // The engine runs elevated: Program Files takes changes from elevated programs only.
    void SetUp() override {
        SimMachine::SetUp();
        run_as_user(true);
    }
    const std::string dir = "C:\\Program Files\\Ferntracker";
    std::string at(std::string_view name) const { return fs::join(dir, name); }
    // Holds a file open without delete sharing, as a running reader would.
    win::FileHandle hold(std::string_view name) {
        auto h = win::CreateFileW(at(name), win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
        EXPECT_TRUE(h.ok());
        return h.ok() ? std::move(*h) : win::FileHandle();
    }
};

TEST(AsideNames, OldNameForms) {
    EXPECT_EQ(old_name("C:\\F\\FerntrackerUI.exe", 0), "C:\\F\\FerntrackerUI.exe.old");
    EXPECT_EQ(old_name("C:\\F\\FerntrackerUI.exe", 7), "C:\\F\\FerntrackerUI.exe.old.7");
}

TEST(AsideNames, LeftoversAreOnlyAsideCopiesOfPayloadNames) {
    const std::vector<std::string> names = {"x.dll", "x", "FerntrackerUI.exe"};
    struct Case {
        const char* name;
        bool leftover;
    } cases[] = {
        {"x.dll.old", true},
        {"x.dll.old.7", true},
        {"X.DLL.OLD.12", true},
        {"ferntrackerui.exe.old", true},
        {"x.dll.old.", false},
        {"x.dll.old.7a", false},
        {"x.old.7.bak", false},
        {"x.dll", false},
        // A user's own files that merely look like aside copies stay.
        {"thesis.docx.old", false},
        {"x.old.2.old", false},
        {"y.old", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_leftover(c.name, names), c.leftover) << c.name;
}

TEST_F(Aside, FreeOldNameDeletesAStaleCopyOrSkipsAHeldOne) {
    put_file(at("a.exe"), "new");
    put_file(at("a.exe.old"), "stale");
    EXPECT_EQ(free_old_name(at("a.exe"), {}), at("a.exe.old"));
    EXPECT_FALSE(fs::exists(at("a.exe.old")));

    put_file(at("a.exe.old"), "held");
    auto held = hold("a.exe.old");
    EXPECT_EQ(free_old_name(at("a.exe"), {}), at("a.exe.old.1"));
    // A name in use is skipped whatever its letter case.
    const std::vector<std::string> in_use = {at("A.EXE.OLD.1")};
    EXPECT_EQ(free_old_name(at("a.exe"), in_use), at("a.exe.old.2"));
}

TEST_F(Aside, FreeOldNameGivesUpAfter999) {
    // Folders under every aside name: none can be deleted as a file.
    for (std::uint32_t n = 0; n <= 999; ++n) ASSERT_TRUE(fs::create_dir_all(at(old_name("b.dll", n))).ok());
    EXPECT_EQ(free_old_name(at("b.dll"), {}), at("b.dll.old.1000"));
}

TEST_F(Aside, RenameRetryingWaitsForAReaderAndGivesUpAfterTenSeconds) {
    put_file(at("ui.exe"), "old");
    auto held = hold("ui.exe");
    const auto start = clock().now_ms();
    auto renamed = rename_retrying(at("ui.exe"), at("ui.exe.old"));
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error().win32_code(), win::ERROR_SHARING_VIOLATION);
    EXPECT_GE(clock().now_ms() - start, 10'000u);
    EXPECT_LT(clock().now_ms() - start, 10'500u);

    held = win::FileHandle();
    EXPECT_TRUE(rename_retrying(at("ui.exe"), at("ui.exe.old")).ok());
    // Any other failure gives up at once.
    const auto before = clock().now_ms();
    EXPECT_FALSE(rename_retrying(at("missing.exe"), at("x")).ok());
    EXPECT_EQ(clock().now_ms(), before);
}

TEST_F(Aside, UndoRestoresWhatMovedAndLeavesAFailedAsideWhereItWas) {
    for (auto name : {"1.exe", "2.exe", "3.exe"}) put_file(at(name), std::string("new ") + name);
    put_file(at("1.exe.old"), "old 1");
    put_file(at("2.exe.old"), "old 2");
    put_file(at("3.exe"), "old 3");  // its aside rename never happened
    put_file(at(".new\\4.exe"), "staged");
    MoveSet moves{dir, {"1.exe", "2.exe", "3.exe"}, {at("1.exe.old"), at("2.exe.old"), std::nullopt}};
    // The third had no old copy: undoing deletes the new file only.
    EXPECT_TRUE(undo_moves(moves).ok());
    EXPECT_EQ(fs::read_file(at("1.exe")).value_or(""), "old 1");
    EXPECT_EQ(fs::read_file(at("2.exe")).value_or(""), "old 2");
    EXPECT_FALSE(fs::exists(at("3.exe")));
    EXPECT_FALSE(fs::exists(at(".new")));
}

// Every file of the undo is tried, and the result says which did not go back: a new file held
// without delete sharing keeps its old copy aside (named, with who holds it), while a new file that
// can be renamed but not deleted (read-only here, as a running image is) gives way to its old copy
// and goes at the next restart.
TEST_F(Aside, UndoSaysWhichFileStaysAsideAndHandsAReplacedOneItCannotDeleteToTheRestart) {
    for (std::string name : {"1.exe", "2.exe", "3.exe"}) {
        put_file(at(name), "new " + name);
        put_file(at(name + ".old"), "old " + name);
    }
    ASSERT_TRUE(win::SetFileAttributesW(at("1.exe"), win::FILE_ATTRIBUTE_READONLY).ok());
    auto held = hold("2.exe");
    const MoveSet moves{dir, {"1.exe", "2.exe", "3.exe"}, {at("1.exe.old"), at("2.exe.old"), at("3.exe.old")}};
    auto undone = undo_moves(moves);
    ASSERT_FALSE(undone.ok());
    const std::string said = undone.error().text();
    EXPECT_NE(said.find("putting " + at("2.exe.old") + " back as 2.exe"), std::string::npos) << said;
    EXPECT_NE(said.find(at("2.exe") + " is open in "), std::string::npos) << said;
    EXPECT_EQ(said.find("1.exe"), std::string::npos) << said;
    EXPECT_EQ(fs::read_file(at("1.exe")).value_or(""), "old 1.exe");
    EXPECT_EQ(fs::read_file(at("2.exe")).value_or(""), "new 2.exe");
    EXPECT_EQ(fs::read_file(at("2.exe.old")).value_or(""), "old 2.exe");
    EXPECT_EQ(fs::read_file(at("3.exe")).value_or(""), "old 3.exe");
    auto pending = machine::read_store("pending.json", nlohmann::json::array());
    ASSERT_TRUE(pending.ok());
    ASSERT_EQ(pending->size(), 1u);
    const std::string handed = (*pending)[0].value("from", "");
    EXPECT_TRUE(handed.starts_with(at("1.exe.replaced."))) << handed;
    EXPECT_EQ(fs::read_file(handed).value_or(""), "new 1.exe");
}

TEST_F(Aside, RemoveOldLeftoversKeepsForeignFilesAndHandsHeldOnesToTheRestart) {
    const std::vector<std::string> names = {"Ferntracker.exe", "FerntrackerUI.exe"};
    run_as_user(true);  // the restart list takes entries from elevated programs only
    put_file(at("Ferntracker.exe.old"), "x");
    put_file(at("FerntrackerUI.exe.old.3"), "x");
    put_file(at("notes.txt.old"), "mine");
    put_file(at("Ferntracker.exe.old.2"), "held");
    ASSERT_TRUE(fs::create_dir_all(at("FerntrackerUI.exe.old")).ok());
    auto held = hold("Ferntracker.exe.old.2");
    ASSERT_TRUE(remove_old_leftovers(dir, names).ok());
    EXPECT_FALSE(fs::exists(at("Ferntracker.exe.old")));
    EXPECT_FALSE(fs::exists(at("FerntrackerUI.exe.old.3")));
    EXPECT_TRUE(fs::exists(at("notes.txt.old")));
    EXPECT_TRUE(fs::is_directory(at("FerntrackerUI.exe.old")));
    EXPECT_TRUE(fs::exists(at("Ferntracker.exe.old.2")));
    auto pending = machine::read_store("pending.json", nlohmann::json::array());
    ASSERT_TRUE(pending.ok());
    ASSERT_EQ(pending->size(), 1u);
    EXPECT_EQ((*pending)[0].value("from", ""), at("Ferntracker.exe.old.2"));
    EXPECT_FALSE(remove_old_leftovers("C:\\no such folder", names).ok());
}

// The update's aside names and their undo while a reader has the files open, sharing delete as
// a scanner or an indexer does: a deleted name stays, delete-pending, until such a reader closes
// it on build 17134 (MS-FSA 2.1.5.15.3), and no rename replaces a file open at all (MS-FSCC
// 2.4.42). Both work on build 17134 and on the default one.
class AsideOnBuild : public Aside, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    machine::MachineSpec spec() const override { return on_build(GetParam()); }
    // A standard user's program reading the file, sharing everything.
    win::FileHandle read_as_user(std::string_view name) {
        run_as_user(false);
        auto h = win::CreateFileW(at(name), win::GENERIC_READ, win::FILE_SHARE_ALL, win::OPEN_EXISTING);
        run_as_user(true);
        EXPECT_TRUE(h.ok()) << h.error().text();
        return h.ok() ? std::move(*h) : win::FileHandle();
    }
};

TEST_P(AsideOnBuild, AStaleOldCopyAReaderHasOpenGivesItsNameUp) {
    put_file(at("a.exe"), "new");
    put_file(at("a.exe.old"), "stale");
    auto reader = read_as_user("a.exe.old");
    EXPECT_EQ(free_old_name(at("a.exe"), {}), at("a.exe.old"));
    EXPECT_FALSE(fs::exists(at("a.exe.old")));
    EXPECT_TRUE(win::MoveFileExW(at("a.exe"), at("a.exe.old"), 0).ok());
}

TEST_P(AsideOnBuild, UndoPutsTheOldFileBackWhileAReaderHasTheNewOneOpen) {
    put_file(at("ui.exe"), "new");
    put_file(at("ui.exe.old"), "old");
    auto reader = read_as_user("ui.exe");
    const MoveSet moves{dir, {"ui.exe"}, {at("ui.exe.old")}};
    ASSERT_TRUE(undo_moves(moves).ok());
    EXPECT_EQ(fs::read_file(at("ui.exe")).value_or(""), "old");
    EXPECT_FALSE(fs::exists(at("ui.exe.old")));
    ASSERT_TRUE(win::CloseHandle(reader).ok());
    const auto left = fs::list_directory(dir).value();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "ui.exe");
}

INSTANTIATE_TEST_SUITE_P(Builds, AsideOnBuild, ::testing::Values(17134u, 19045u));

}  // namespace
}  // namespace ft::engine
