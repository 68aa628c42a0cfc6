// Storing the settings file on a simulated machine: the atomic write under the settings mutex
// (also against other processes), dated backups, and loading and rewriting from the file.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/config/load.h"
#include "core/config/rewrite.h"
#include "core/config/store.h"
#include "core/config/writer.h"
#include "plat/clock.h"
#include "plat/cmdline.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/text.h"
#include "plat/testing/sim_machine.h"

namespace ft::config {
namespace {

constexpr std::string_view DATA = "C:\\ProgramData\\Ferntracker";
constexpr std::string_view CONFIG = "C:\\ProgramData\\Ferntracker\\config.toml";
constexpr std::string_view BACKUPS = "C:\\ProgramData\\Ferntracker\\config-backups";
constexpr std::string_view HELPER = "C:\\Tools\\config-helper.exe";

std::vector<std::string> names_in(std::string_view folder) {
    std::vector<std::string> names;
    if (auto list = fs::list_directory(folder)) {
        for (const auto& e : *list) names.push_back(e.name);
    }
    return names;
}

bool has_temp_file(std::string_view folder) {
    for (const auto& name : names_in(folder)) {
        if (name.starts_with("config.toml.tmp.")) return true;
    }
    return false;
}

class SettingsStore : public ft::testing::SimMachine {
protected:
    void TearDown() override {
        clock::set_fixed_local_time(std::nullopt);
        SimMachine::TearDown();
    }

    std::string read(std::string_view path) {
        auto bytes = fs::read_file(path);
        EXPECT_TRUE(bytes.ok()) << path;
        return bytes.ok() ? *bytes : std::string();
    }

    Result<win::ProcessHandle> start_helper(const std::vector<std::string>& args) {
        if (!fs::exists(HELPER)) install_program(FT_CONFIG_HELPER, HELPER);
        std::vector<std::string> line = {std::string(HELPER)};
        line.insert(line.end(), args.begin(), args.end());
        return win::CreateProcessW(HELPER, cmdline::build(line), 0);
    }

    // Starts a process that takes the settings mutex and keeps it; returns once it holds it.
    Result<win::ProcessHandle> start_holder() {
        const std::string marker = "C:\\Tools\\held";
        auto holder = start_helper({"hold", marker});
        for (int i = 0; holder.ok() && i < 2000 && !fs::exists(marker); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(fs::exists(marker)) << "the holder never took the mutex";
        return holder;
    }
};

TEST_F(SettingsStore, WriteCreatesTheFolderAndLeavesNoTemporaryFile) {
    const std::string path = "C:\\ProgramData\\Ferntracker\\new\\deeper\\config.toml";
    ASSERT_TRUE(write_atomic(path, "a = 1\n").ok());
    EXPECT_EQ(read(path), "a = 1\n");
    ASSERT_TRUE(write_atomic(path, "replaced\n").ok());
    EXPECT_EQ(read(path), "replaced\n");
    EXPECT_EQ(names_in("C:\\ProgramData\\Ferntracker\\new\\deeper"), std::vector<std::string>{"config.toml"});
}

TEST_F(SettingsStore, TemporaryNameIsFixedWhateverTheTarget) {
    // A file under the temporary name of this process is replaced, then moved away.
    const std::string temp = std::string(DATA) + "\\config.toml.tmp." + std::to_string(win::GetCurrentProcessId());
    put_file(temp, "stale");
    ASSERT_TRUE(write_atomic(std::string(DATA) + "\\other.toml", "x = 1\n").ok());
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(read(std::string(DATA) + "\\other.toml"), "x = 1\n");
}

// Another name of a file elsewhere, or a link, under the temporary name is never written through.
TEST_F(SettingsStore, WhatStandsUnderTheTemporaryNameIsNotWrittenThrough) {
    const std::string temp = std::string(DATA) + "\\config.toml.tmp." + std::to_string(win::GetCurrentProcessId());
    const std::string other = "C:\\Other\\keep.txt";
    put_file(other, "keep");
    ASSERT_TRUE(fs::create_dir_all(DATA).ok());
    for (const bool hard : {true, false}) {
        SCOPED_TRACE(hard ? "a hard link" : "a link");
        const Status made = hard ? win::CreateHardLinkW(temp, other) : win::CreateSymbolicLinkW(temp, other, false);
        ASSERT_TRUE(made.ok()) << made.error().text();
        ASSERT_TRUE(write_atomic(CONFIG, "a = 1\n").ok());
        EXPECT_EQ(read(other), "keep");
        EXPECT_EQ(read(CONFIG), "a = 1\n");
        EXPECT_FALSE(fs::exists(temp));
    }
}

TEST_F(SettingsStore, FailedMoveKeepsTheTargetAndRemovesTheTemporaryFile) {
    put_file(CONFIG, "old bytes\n");
    // An open handle without delete sharing keeps the target from being replaced.
    auto open = win::CreateFileW(CONFIG, win::GENERIC_READ, win::FILE_SHARE_READ, win::OPEN_EXISTING);
    ASSERT_TRUE(open.ok());
    const Status st = write_atomic(CONFIG, "new bytes\n");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(),
              "The process cannot access the file because it is being used by another process. (0x80070020)");
    (void)win::CloseHandle(*open);
    EXPECT_EQ(read(CONFIG), "old bytes\n");
    EXPECT_FALSE(has_temp_file(DATA));
    // The mutex was released on the failure path.
    EXPECT_TRUE(write_atomic(CONFIG, "new bytes\n").ok());
}

// A user's program reading the settings, sharing delete as the product's programs do, keeps what
// it opened, and the new settings take the name: the open file goes aside first (no rename
// replaces a file open at all, MS-FSCC 2.4.42), on build 17134 (where the aside name stays,
// delete-pending, until the reader closes it) as on the default one.
class SettingsStoreOnBuild : public SettingsStore, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    machine::MachineSpec spec() const override { return on_build(GetParam()); }
};

TEST_P(SettingsStoreOnBuild, ASettingsFileAUserReadsIsReplaced) {
    run_as_user(true);
    put_file(CONFIG, "old bytes\n");
    run_as_user(false);
    auto reader = win::CreateFileW(CONFIG, win::GENERIC_READ, win::FILE_SHARE_ALL, win::OPEN_EXISTING);
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    run_as_user(true);
    ASSERT_TRUE(write_atomic(CONFIG, "new bytes\n").ok());
    EXPECT_EQ(read(CONFIG), "new bytes\n");
    std::uint8_t buf[64];
    const auto n = win::ReadFile(*reader, buf).value_or(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf), n), "old bytes\n");
    ASSERT_TRUE(win::CloseHandle(*reader).ok());
    EXPECT_EQ(names_in(DATA), std::vector<std::string>{"config.toml"});
}

INSTANTIATE_TEST_SUITE_P(Builds, SettingsStoreOnBuild, ::testing::Values(17134u, 19045u));

TEST_F(SettingsStore, MutexHeldByAnotherProcessTimesOutThenAKilledHolderFreesIt) {
    put_file(CONFIG, "old bytes\n");
    auto started = start_holder();
    ASSERT_TRUE(started.ok()) << started.error().text();
    win::ProcessHandle& holder = *started;

    const std::uint64_t before = clock().now_ms();
    const Status st = write_atomic(CONFIG, "new bytes\n");
    const std::uint64_t waited = clock().now_ms() - before;
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "config mutex acquire timed out");
    EXPECT_GE(waited, 10'000u);
    EXPECT_LT(waited, 10'100u);
    EXPECT_EQ(read(CONFIG), "old bytes\n");
    EXPECT_FALSE(has_temp_file(DATA));

    // The rewrite for an older version reports the same failure and leaves the file alone.
    put_file(CONFIG, "app_version = '2.0.0'\n");
    auto rewritten = rewrite_for_version(CONFIG);
    ASSERT_FALSE(rewritten.ok());
    EXPECT_EQ(rewritten.error().text(), "config mutex acquire timed out");
    EXPECT_EQ(read(CONFIG), "app_version = '2.0.0'\n");

    // Killed while holding it: the mutex is abandoned and the next writer gets it at once.
    ASSERT_TRUE(win::TerminateProcess(holder, 9).ok());
    ASSERT_TRUE(win::WaitForSingleObject(holder, win::INFINITE).ok());
    const std::uint64_t start = clock().now_ms();
    ASSERT_TRUE(write_atomic(CONFIG, "new bytes\n").ok());
    EXPECT_EQ(clock().now_ms(), start);
    EXPECT_EQ(read(CONFIG), "new bytes\n");
}

// Only the system and the administrators may change the settings (the data folder's list lets no
// one else), and their programs take the mutex in a namespace bound to the Administrators group: a
// standard user's program that made the global name first and holds it keeps neither an elevated
// write nor an elevated read waiting, while another elevated writer holding the mutex still does.
TEST_F(SettingsStore, OnlyAnotherAdministratorsWriterKeepsAnElevatedWriterWaiting) {
    struct Case {
        const char* holder;
        bool elevated;
    };
    for (const Case& c : {Case{"a standard user's program", false}, Case{"another elevated writer", true}}) {
        SCOPED_TRACE(c.holder);
        put_file(CONFIG, "old bytes\n");
        run_as_user(c.elevated);
        auto started = start_holder();
        ASSERT_TRUE(started.ok()) << started.error().text();
        run_as_user(true);
        std::uint64_t before = clock().now_ms();
        const Status written = write_atomic(CONFIG, "new bytes\n");
        EXPECT_EQ(clock().now_ms() - before, c.elevated ? MUTEX_WAIT_MS : 0u);
        EXPECT_EQ(written.ok(), !c.elevated);
        EXPECT_EQ(read(CONFIG), c.elevated ? "old bytes\n" : "new bytes\n");
        // A read takes no mutex: no holder keeps it waiting, not even over a missing file.
        for (bool elevated_reader : {true, false}) {
            run_as_user(elevated_reader);
            before = clock().now_ms();
            EXPECT_FALSE(read_settings("C:\\ProgramData\\Ferntracker\\missing.toml").ok());
            EXPECT_EQ(read_settings(CONFIG).value_or(""), c.elevated ? "old bytes\n" : "new bytes\n");
            EXPECT_EQ(clock().now_ms() - before, 0u);
        }
        run_as_user(true);

        ASSERT_TRUE(win::TerminateProcess(*started, 9).ok());
        ASSERT_TRUE(win::WaitForSingleObject(*started, win::INFINITE).ok());
        ASSERT_TRUE(win::DeleteFileW("C:\\Tools\\held").ok());
    }
}

// An elevated writer replaces the settings while a standard user's program has them open and reads
// them again: the name leads to the old file or the new one at every step of the replace, never to
// nothing. The writer stops at each rename it makes of its new file (two, where a replace first
// moves the open file aside); at each stop her read finds a whole file.
TEST_F(SettingsStore, AReaderSeesTheOldFileOrTheNewOneAtEveryStepOfAReplace) {
    run_as_user(true);
    put_file(CONFIG, "old bytes\n");
    for (const char* pause : {"first", "second"})
        ASSERT_TRUE(
            machine::add_fault({{"op", "rename"}, {"match", "*\\config.toml.tmp.*"}, {"pause", pause}, {"times", 1}})
                .ok());
    auto writer = start_helper({"write", std::string(CONFIG), "1", "7"});
    ASSERT_TRUE(writer.ok()) << writer.error().text();
    run_as_user(false);
    auto held = win::CreateFileW(CONFIG, win::GENERIC_READ, win::FILE_SHARE_ALL, win::OPEN_EXISTING);
    ASSERT_TRUE(held.ok()) << held.error().text();
    int stops = 0;
    for (const char* pause : {"first", "second"}) {
        // The writer either stops there or is done (a replace that renames once).
        while (!machine::wait_for_pause(pause, 20).ok())
            if (win::WaitForSingleObject(*writer, 0).value_or(win::WAIT_TIMEOUT) == win::WAIT_OBJECT_0) break;
        if (!machine::wait_for_pause(pause, 0).ok()) break;
        ++stops;
        SCOPED_TRACE(pause);
        auto bytes = read_settings(CONFIG);
        ASSERT_TRUE(bytes.ok()) << bytes.error().text();
        EXPECT_EQ(*bytes, "old bytes\n");
        ASSERT_TRUE(machine::release_pause(pause).ok());
    }
    EXPECT_GE(stops, 1);
    ASSERT_TRUE(win::WaitForSingleObject(*writer, win::INFINITE).ok());
    EXPECT_EQ(win::GetExitCodeProcess(*writer).value_or(9), 0u);
    const LoadOutcome out = load(CONFIG, std::nullopt);
    ASSERT_EQ(out.kind, LoadOutcome::Loaded) << out.text;
    EXPECT_EQ(out.config.history.retention_days, 7001u);
    std::uint8_t buf[16];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf), win::ReadFile(*held, buf).value_or(0)), "old bytes\n");
}

// Two elevated writers never hold the settings at once, whichever of them made the namespace the
// mutex lies in and in whatever order they end: a writer that waited in the namespace of one that
// ended writes only once the namespace is its own, and a third finds it taken.
TEST_F(SettingsStore, AWriterThatWaitedForOneThatEndedStillExcludesTheNext) {
    run_as_user(true);
    put_file(CONFIG, "old bytes\n");
    auto first = start_holder();
    ASSERT_TRUE(first.ok()) << first.error().text();
    ASSERT_TRUE(
        machine::add_fault({{"op", "rename"}, {"match", "*\\config.toml.tmp.*"}, {"pause", "writing"}, {"times", 1}})
            .ok());
    auto second = start_helper({"write", std::string(CONFIG), "1", "2"});
    ASSERT_TRUE(second.ok()) << second.error().text();
    // Let the second writer open the first one's namespace and wait there, then end the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(win::TerminateProcess(*first, 9).ok());
    ASSERT_TRUE(win::WaitForSingleObject(*first, win::INFINITE).ok());
    ASSERT_TRUE(machine::wait_for_pause("writing", 60'000).ok());

    auto third = take_settings_mutex(100);
    EXPECT_FALSE(third.ok()) << "a third writer held the settings while the second wrote";
    ASSERT_TRUE(machine::release_pause("writing").ok());
    ASSERT_TRUE(win::WaitForSingleObject(*second, win::INFINITE).ok());
    EXPECT_EQ(win::GetExitCodeProcess(*second).value_or(9), 0u);
    EXPECT_TRUE(take_settings_mutex(0).ok());
}

TEST_F(SettingsStore, ConcurrentWritersNeverShowAReaderAPartialFile) {
    ASSERT_TRUE(write(CONFIG, Config{}).ok());
    // The reader waits for the settings mutex in real time, as the writers hold it: a writer that
    // replaces the file while the reader has it open moves it aside first, and a reader that finds
    // the name free in that moment reads again once it has the mutex. On the test's virtual
    // clock that wait would be over before any writer let go.
    clock::set(std::make_shared<clock::ScaledClock>(1.0));
    std::vector<win::ProcessHandle> writers;
    for (int id = 1; id <= 4; ++id) {
        auto started = start_helper({"write", std::string(CONFIG), "50", std::to_string(id)});
        ASSERT_TRUE(started.ok()) << started.error().text();
        writers.push_back(std::move(started).value());
    }

    int loads = 0;
    bool all_done = false;
    while (!all_done) {
        all_done = true;
        for (auto& w : writers) {
            auto code = win::GetExitCodeProcess(w);
            if (code.ok() && *code == win::STILL_ACTIVE) all_done = false;
        }
        const LoadOutcome out = load(CONFIG, std::nullopt);
        ASSERT_EQ(out.kind, LoadOutcome::Loaded) << out.text;
        ++loads;
    }
    for (auto& w : writers) {
        ASSERT_TRUE(win::WaitForSingleObject(w, win::INFINITE).ok());
        EXPECT_EQ(*win::GetExitCodeProcess(w), 0u);
    }
    EXPECT_GT(loads, 1);
    const LoadOutcome last = load(CONFIG, std::nullopt);
    ASSERT_EQ(last.kind, LoadOutcome::Loaded);
    EXPECT_EQ(last.config.history.retention_days % 1000, 50u);  // some writer's last write
    EXPECT_FALSE(has_temp_file(DATA));
}

TEST_F(SettingsStore, WriteLoadWriteGivesTheSameBytes) {
    Config c;
    c.tracking.roots = std::vector<std::string>{"C:\\Data", "\\\\srv\\share"};
    c.tracking.exclude = {"C:\\Data\\Tmp"};
    c.tracking.locks = {"c:\\data\\"};
    c.history.folder = "D:\\O'Neil's history";
    c.popups.lock = false;
    ASSERT_TRUE(write(CONFIG, c).ok());
    const std::string first = read(CONFIG);
    const LoadOutcome loaded = load(CONFIG, std::nullopt);
    ASSERT_EQ(loaded.kind, LoadOutcome::Loaded) << loaded.text;
    ASSERT_TRUE(write(CONFIG, loaded.config).ok());
    EXPECT_EQ(read(CONFIG), first);
    EXPECT_EQ(first, canonical_text(c));
}

TEST(WideText, NulTerminatedUtf16) {
    EXPECT_EQ(text::to_wide(""), std::u16string(1, u'\0'));
    EXPECT_EQ(text::to_wide("a\xF0\x9F\x8C\xBF"), (std::u16string{u'a', 0xD83C, 0xDF3F, 0}));
    EXPECT_EQ(text::to_wide(std::string_view("x\0y", 3)), (std::u16string{u'x', 0, u'y', 0}));
}

TEST_F(SettingsStore, LoadFromTheMachine) {
    EXPECT_EQ(load(CONFIG, std::nullopt).kind, LoadOutcome::Missing);
    put_file(CONFIG, "app_version = \"1.1.8\"\n[tray]\nautostart_at_login = false\n");
    const LoadOutcome loaded = load(CONFIG, std::nullopt);
    ASSERT_EQ(loaded.kind, LoadOutcome::Loaded);
    EXPECT_FALSE(loaded.config.tray.autostart_at_login);
    put_file(CONFIG, "app_version = \"1.1.8\"\n# \xC3\x28\n");
    EXPECT_EQ(load(CONFIG, std::nullopt).kind, LoadOutcome::Missing);
    ASSERT_TRUE(fs::create_dir_all(std::string(DATA) + "\\folder.toml").ok());
    EXPECT_EQ(load(std::string(DATA) + "\\folder.toml", std::nullopt).kind, LoadOutcome::Missing);
}

TEST_F(SettingsStore, ConfigPathIsInTheSystemsProgramDataWhateverTheEnvironmentSays) {
    const auto saved = win::GetEnvironmentVariableW("ProgramData");
    for (std::optional<std::string_view> value :
         {std::optional<std::string_view>("C:\\Users\\user\\Elsewhere"), std::optional<std::string_view>()}) {
        ASSERT_TRUE(win::SetEnvironmentVariableW("ProgramData", value).ok());
        EXPECT_EQ(config_path().value_or(""), "C:\\ProgramData\\Ferntracker\\config.toml");
    }
    ASSERT_TRUE(win::SetEnvironmentVariableW("ProgramData", *saved).ok());
}

TEST_F(SettingsStore, RewriteOnTheMachine) {
    EXPECT_EQ(rewrite_for_version(CONFIG).value_or(true), false);
    EXPECT_FALSE(fs::exists(CONFIG));

    put_file(CONFIG, "app_version = '1.0.0'\n[tray]\nclose_to_tray = false\n");
    EXPECT_EQ(rewrite_for_version(CONFIG).value_or(true), false);
    EXPECT_EQ(read(CONFIG), "app_version = '1.0.0'\n[tray]\nclose_to_tray = false\n");

    put_file(CONFIG, "app_version = '1.2.0'\n[tray]\nclose_to_tray = false\nsparkle = true\n");
    ASSERT_EQ(rewrite_for_version(CONFIG).value_or(false), true);
    Config expected;
    expected.tracking.roots = std::vector<std::string>{};
    expected.tray.close_to_tray = false;
    EXPECT_EQ(read(CONFIG), canonical_text(expected));
    EXPECT_EQ(load(CONFIG, std::nullopt).kind, LoadOutcome::Loaded);

    put_file(CONFIG, "app_version = '1.2.0'\n# \xFF\n");
    auto bad = rewrite_for_version(CONFIG);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "the settings file is not valid UTF-8");
}

class SettingsBackups : public SettingsStore {
protected:
    void SetUp() override {
        SettingsStore::SetUp();
        clock::set_fixed_local_time(1'709'820'903'000);  // 2024-03-07 14:15:03
        put_file(CONFIG, "first\n");
    }
    std::string backup_path(std::string_view name) { return std::string(BACKUPS) + "\\" + std::string(name); }
};

TEST_F(SettingsBackups, FirstBackupMakesTheFolder) {
    auto made = backup(CONFIG, BACKUPS);
    ASSERT_TRUE(made.ok()) << made.error().text();
    EXPECT_EQ(*made, backup_path("config-20240307-141503.toml"));
    EXPECT_EQ(read(*made), "first\n");
}

TEST_F(SettingsBackups, IdenticalContentIsNotBackedUpTwice) {
    const std::string first = *backup(CONFIG, BACKUPS);
    clock::set_fixed_local_time(1'709'820'999'000);
    EXPECT_EQ(*backup(CONFIG, BACKUPS), first);
    EXPECT_EQ(list_backups(BACKUPS).size(), 1u);
}

TEST_F(SettingsBackups, NamesWithinOneSecondAreNumbered) {
    EXPECT_EQ(*backup(CONFIG, BACKUPS), backup_path("config-20240307-141503.toml"));
    put_file(CONFIG, "second\n");
    EXPECT_EQ(*backup(CONFIG, BACKUPS), backup_path("config-20240307-141503-2.toml"));
    // The numbered name sorts first, so the plain name stays the newest and is compared.
    EXPECT_EQ(list_backups(BACKUPS).back(), backup_path("config-20240307-141503.toml"));
    put_file(CONFIG, "first\n");
    EXPECT_EQ(*backup(CONFIG, BACKUPS), backup_path("config-20240307-141503.toml"));
    put_file(CONFIG, "third\n");
    EXPECT_EQ(*backup(CONFIG, BACKUPS), backup_path("config-20240307-141503-3.toml"));
    EXPECT_EQ(read(backup_path("config-20240307-141503-3.toml")), "third\n");
}

TEST_F(SettingsBackups, PruningKeepsTheLastThirtyByName) {
    for (int i = 0; i < 40; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "config-20230101-0000%02d.toml", i);
        put_file(backup_path(name), "old " + std::to_string(i));
    }
    // Identical to the newest: nothing made, nothing pruned.
    put_file(CONFIG, "old 39");
    EXPECT_EQ(*backup(CONFIG, BACKUPS), backup_path("config-20230101-000039.toml"));
    EXPECT_EQ(list_backups(BACKUPS).size(), 40u);

    put_file(CONFIG, "changed");
    EXPECT_EQ(*backup(CONFIG, BACKUPS), backup_path("config-20240307-141503.toml"));
    const auto left = list_backups(BACKUPS);
    ASSERT_EQ(left.size(), BACKUPS_KEPT);
    EXPECT_EQ(left.front(), backup_path("config-20230101-000011.toml"));
    EXPECT_EQ(left.back(), backup_path("config-20240307-141503.toml"));
}

TEST_F(SettingsBackups, ListingTakesPlainFilesNamedLikeBackups) {
    put_file(backup_path("config-20240101-000000.toml"), "a");
    put_file(backup_path("config-old.toml"), "b");
    put_file(backup_path("Config-20240101-000001.toml"), "c");
    put_file(backup_path("config-20240101-000002.TOML"), "d");
    put_file(backup_path("notes.txt"), "e");
    ASSERT_TRUE(fs::create_dir_all(backup_path("config-20240101-000003.toml")).ok());
    ASSERT_TRUE(win::CreateSymbolicLinkW(backup_path("config-20240101-000004.toml"), CONFIG, false).ok());
    EXPECT_EQ(list_backups(BACKUPS),
              (std::vector<std::string>{backup_path("config-20240101-000000.toml"), backup_path("config-old.toml")}));
    // config-old.toml is the newest: the file equal to it is not backed up again.
    put_file(CONFIG, "b");
    EXPECT_EQ(*backup(CONFIG, BACKUPS), backup_path("config-old.toml"));
    EXPECT_TRUE(list_backups("C:\\nowhere").empty());
}

TEST_F(SettingsBackups, UnreadableSourceFailsWithoutABackup) {
    ASSERT_TRUE(backup(CONFIG, BACKUPS).ok());
    ASSERT_TRUE(win::DeleteFileW(CONFIG).ok());
    auto missing = backup(CONFIG, BACKUPS);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().win32_code(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(list_backups(BACKUPS).size(), 1u);
}

}  // namespace
}  // namespace ft::config
