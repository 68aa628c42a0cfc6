// Behaviour that needs more than one real process on one machine: the helper program
// (plat_helper) runs as a program of the machine and holds files, mutexes and pipes.
#include "plat/helper_program.h"
#include "plat/cmdline.h"
#include "plat/fs.h"
#include "plat/mutex.h"
#include "plat/pipe.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/restart_manager.h"
#include "plat/service.h"
#include "plat/testing/sim_machine.h"
#include "plat/window.h"

#include <gtest/gtest.h>

#include "outcome_checks.h"
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace ft {
namespace {

using namespace win;
using namespace plat_checks;

using plat_test::kHelper;

class CrossProcess : public testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        install_program(FT_PLAT_HELPER, kHelper);
        ASSERT_TRUE(fs::create_dir_all("C:\\Work").ok());
    }

    ProcessHandle start(std::vector<std::string> args, const StartOptions& options = {}) {
        args.insert(args.begin(), kHelper);
        auto p = CreateProcessW(kHelper, cmdline::build(args), CREATE_NO_WINDOW, options);
        EXPECT_TRUE(p.ok()) << p.error().text();
        return p ? std::move(*p) : ProcessHandle();
    }

    // Waits (in real time, briefly) for a helper to say it is ready.
    void wait_ready(const std::string& path) {
        for (int i = 0; i < 10'000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(fs::exists(path)) << path;
    }

    std::uint32_t run(std::vector<std::string> args, const StartOptions& options = {}) {
        auto p = start(std::move(args), options);
        EXPECT_EQ(WaitForSingleObject(p, INFINITE).value_or(WAIT_FAILED), WAIT_OBJECT_0);
        return GetExitCodeProcess(p).value_or(0xFFFFFFFFu);
    }

    void end(ProcessHandle& p) {
        ASSERT_TRUE(TerminateProcess(p, 1).ok());
        ASSERT_EQ(WaitForSingleObject(p, INFINITE).value(), WAIT_OBJECT_0);
    }
};

TEST_F(CrossProcess, FileHeldWithoutShareDeleteCannotBeRenamedUntilItsHolderEnds) {
    put_file("C:\\Work\\config.toml", "x");
    auto holder = start({"hold-file", "C:\\Work\\config.toml", "rw", "C:\\Work\\ready"});
    wait_ready("C:\\Work\\ready");
    EXPECT_EQ(code(MoveFileExW("C:\\Work\\config.toml", "C:\\Work\\config.old", 0)), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(code(DeleteFileW("C:\\Work\\config.toml")), ERROR_SHARING_VIOLATION);
    end(holder);
    EXPECT_TRUE(MoveFileExW("C:\\Work\\config.toml", "C:\\Work\\config.old", 0).ok());
}

// A folder above an open file: pinned by any open handle below it, whatever its sharing (MS-FSA
// 2.1.4.2), never by a running program's image (no open), as on NTFS.
TEST_F(CrossProcess, FolderAboveAFileIsPinnedByAnyHandleBelowItButNotByARunningImage) {
    put_file("C:\\Work\\Deep\\config.toml", "x");
    auto holder = start({"hold-file", "C:\\Work\\Deep\\config.toml", "rw", "C:\\Work\\held.ready"});
    wait_ready("C:\\Work\\held.ready");
    EXPECT_EQ(code(MoveFileExW("C:\\Work", "C:\\Moved", 0)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(MoveFileExW("C:\\Work\\Deep", "C:\\Work\\Moved", 0)), ERROR_ACCESS_DENIED);
    end(holder);
    auto shared = CreateFileW("C:\\Work\\Deep\\config.toml", GENERIC_READ, FILE_SHARE_ALL, OPEN_EXISTING);
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(code(MoveFileExW("C:\\Work", "C:\\Moved", 0)), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(CloseHandle(*shared).ok());
    ASSERT_TRUE(MoveFileExW("C:\\Work", "C:\\Moved", 0).ok());

    install_program(FT_PLAT_HELPER, "C:\\Tools\\App\\FerntrackerDaemon.exe");
    auto daemon = CreateProcessW("C:\\Tools\\App\\FerntrackerDaemon.exe",
                                 "\"C:\\Tools\\App\\FerntrackerDaemon.exe\" sleep C:\\Moved\\ran.ready", 0);
    ASSERT_TRUE(daemon.ok());
    wait_ready("C:\\Moved\\ran.ready");
    EXPECT_TRUE(MoveFileExW("C:\\Tools", "C:\\Tools.old", 0).ok());
    // The image went with its folder: it still cannot be deleted under its new name.
    EXPECT_EQ(code(DeleteFileW("C:\\Tools.old\\App\\FerntrackerDaemon.exe")), ERROR_ACCESS_DENIED);
    end(*daemon);
}

// Build 17134 deletes without POSIX semantics: a name deleted while another program has it open
// stays, delete-pending, until that program's last handle goes, also when the program ends
// without closing it (MS-FSA 2.1.5.15.3 and 2.1.5.1.2: STATUS_DELETE_PENDING, as access denied).
class CrossProcessOnBuild17134 : public CrossProcess {
protected:
    machine::MachineSpec spec() const override { return on_build(17134); }
};

TEST_F(CrossProcessOnBuild17134, ADeletedNameGoesWhenItsHolderEndsWithoutClosingIt) {
    put_file("C:\\Work\\Logs\\setup.log", "x");
    auto holder = start({"hold-file", "C:\\Work\\Logs\\setup.log", "rwd", "C:\\Work\\ready"});
    wait_ready("C:\\Work\\ready");
    ASSERT_TRUE(DeleteFileW("C:\\Work\\Logs\\setup.log").ok());
    EXPECT_EQ(code(CreateFileW("C:\\Work\\Logs\\setup.log", GENERIC_WRITE, 0, CREATE_NEW)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(RemoveDirectoryW("C:\\Work\\Logs")), ERROR_DIR_NOT_EMPTY);
    end(holder);
    auto made = CreateFileW("C:\\Work\\Logs\\setup.log", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_TRUE(made.ok()) << made.error().text();
    ASSERT_TRUE(CloseHandle(*made).ok());
    ASSERT_TRUE(DeleteFileW("C:\\Work\\Logs\\setup.log").ok());
    EXPECT_TRUE(RemoveDirectoryW("C:\\Work\\Logs").ok());
}

TEST_F(CrossProcess, RunningImageCannotBeDeletedOrReplacedButCanBeRenamed) {
    install_program(FT_PLAT_HELPER, "C:\\F\\FerntrackerUI.exe");
    put_file("C:\\F\\FerntrackerUI.exe.new", "new");
    auto ui = CreateProcessW("C:\\F\\FerntrackerUI.exe", "\"C:\\F\\FerntrackerUI.exe\" sleep C:\\Work\\ready", 0);
    ASSERT_TRUE(ui.ok());
    wait_ready("C:\\Work\\ready");
    EXPECT_EQ(code(DeleteFileW("C:\\F\\FerntrackerUI.exe")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(code(MoveFileExW("C:\\F\\FerntrackerUI.exe.new", "C:\\F\\FerntrackerUI.exe", MOVEFILE_REPLACE_EXISTING)),
              ERROR_ACCESS_DENIED);
    auto write = CreateFileW("C:\\F\\FerntrackerUI.exe", GENERIC_WRITE, FILE_SHARE_ALL, OPEN_EXISTING);
    ASSERT_FALSE(write.ok());
    EXPECT_EQ(write.error().win32_code(), ERROR_SHARING_VIOLATION);
    // Moving the running image aside is allowed, and the lock goes with it.
    ASSERT_TRUE(MoveFileExW("C:\\F\\FerntrackerUI.exe", "C:\\F\\FerntrackerUI.exe.old", 0).ok());
    EXPECT_EQ(code(DeleteFileW("C:\\F\\FerntrackerUI.exe.old")), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(MoveFileExW("C:\\F\\FerntrackerUI.exe.new", "C:\\F\\FerntrackerUI.exe", 0).ok());

    auto snapshot = CreateToolhelp32Snapshot().value();
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0].exe_file, "FerntrackerUI.exe");
    EXPECT_EQ(snapshot[0].image_path, "C:\\F\\FerntrackerUI.exe");
    EXPECT_EQ(snapshot[0].pid, ui->pid());
    end(*ui);
    EXPECT_TRUE(DeleteFileW("C:\\F\\FerntrackerUI.exe.old").ok());
    EXPECT_TRUE(CreateToolhelp32Snapshot().value().empty());
}

// A replace over a file that can be renamed but not deleted (a running image, a read-only file)
// takes place: the new file is in its place and the old one stays under its aside name, which the
// replace names for the caller to hand on, as the only name it has left.
TEST_F(CrossProcess, AReplaceOverAFileThatCannotBeDeletedIsDoneAndNamesWhatStays) {
    install_program(FT_PLAT_HELPER, "C:\\F\\runner.exe");
    auto runner = CreateProcessW("C:\\F\\runner.exe", "\"C:\\F\\runner.exe\" sleep C:\\Work\\ran", 0);
    ASSERT_TRUE(runner.ok());
    wait_ready("C:\\Work\\ran");
    put_file("C:\\F\\notes.txt", "old");
    ASSERT_TRUE(SetFileAttributesW("C:\\F\\notes.txt", FILE_ATTRIBUTE_READONLY).ok());
    for (const std::string file : {"C:\\F\\runner.exe", "C:\\F\\notes.txt"}) {
        SCOPED_TRACE(file);
        put_file(file + ".new", "new");
        auto replaced = fs::replace_file(file + ".new", file);
        ASSERT_TRUE(replaced.ok()) << replaced.error().text();
        EXPECT_EQ(fs::read_file(file).value_or(""), "new");
        EXPECT_FALSE(fs::exists(file + ".new"));
        ASSERT_TRUE(replaced->kept.has_value());
        EXPECT_TRUE(replaced->kept->starts_with(file + ".replaced.")) << *replaced->kept;
        EXPECT_TRUE(fs::exists(*replaced->kept));
    }
    // A replace whose old file goes leaves nothing to hand on.
    put_file("C:\\F\\notes.txt.new", "newer");
    auto replaced = fs::replace_file("C:\\F\\notes.txt.new", "C:\\F\\notes.txt");
    ASSERT_TRUE(replaced.ok()) << replaced.error().text();
    EXPECT_FALSE(replaced->kept.has_value());
    end(*runner);
}

// The Restart Manager's list: the programs that hold a registered file open or run it, each once
// and by its own process, whatever share mode it opened the file with; a file no one holds, or that
// does not exist, adds no one, and a session that ended answers no more.
TEST_F(CrossProcess, TheRestartManagerListsWhoHoldsAFile) {
    put_file("C:\\Work\\held.txt", "x");
    put_file("C:\\Work\\free.txt", "x");
    auto holder = start({"hold-file", "C:\\Work\\held.txt", "rwd", "C:\\Work\\ready"});
    wait_ready("C:\\Work\\ready");
    install_program(FT_PLAT_HELPER, "C:\\F\\runner.exe");
    auto runner = CreateProcessW("C:\\F\\runner.exe", "\"C:\\F\\runner.exe\" sleep C:\\Work\\ran", 0);
    ASSERT_TRUE(runner.ok());
    wait_ready("C:\\Work\\ran");

    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::pair<std::uint32_t, std::string>> holders;  // process id and app name
    };
    const std::vector<Case> cases = {
        {"a file held open", {"C:\\Work\\held.txt"}, {{holder.pid(), "helper.exe"}}},
        {"a running image", {"C:\\F\\runner.exe"}, {{runner->pid(), "runner.exe"}}},
        {"the same file twice, in another case",
         {"C:\\Work\\held.txt", "c:\\work\\HELD.TXT"},
         {{holder.pid(), "helper.exe"}}},
        {"a file no one holds, and one that does not exist", {"C:\\Work\\free.txt", "C:\\Work\\none.txt"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t session = RmStartSession().value();
        ASSERT_TRUE(RmRegisterResources(session, c.files).ok());
        const auto list = RmGetList(session);
        ASSERT_TRUE(list.ok()) << list.error().text();
        std::vector<std::pair<std::uint32_t, std::string>> found;
        for (const auto& info : *list) found.emplace_back(info.Process.dwProcessId, info.strAppName);
        EXPECT_EQ(found, c.holders);
        ASSERT_TRUE(RmEndSession(session).ok());
        EXPECT_EQ(code(RmGetList(session)), ERROR_INVALID_HANDLE);
    }
    end(holder);
    end(*runner);
    const std::uint32_t session = RmStartSession().value();
    const std::vector<std::string> held = {"C:\\Work\\held.txt"};
    ASSERT_TRUE(RmRegisterResources(session, held).ok());
    EXPECT_TRUE(RmGetList(session).value().empty());
    ASSERT_TRUE(RmEndSession(session).ok());
}

TEST_F(CrossProcess, SetupMutexOutlivesNoKilledHolderAndIsNotInherited) {
    auto a = start({"hold-mutex", "Global\\FerntrackerSetup", "0", "C:\\Work\\ready", kHelper});
    wait_ready("C:\\Work\\ready");
    wait_ready("C:\\Work\\ready.child");
    {
        auto b = CreateMutexW("Global\\FerntrackerSetup", false);
        ASSERT_TRUE(b.ok());
        EXPECT_TRUE(b->already_existed());
    }
    machine::kill_process(a.pid());
    ASSERT_EQ(WaitForSingleObject(a, INFINITE).value(), WAIT_OBJECT_0);
    // A's child still runs, yet the mutex went with A.
    EXPECT_EQ(CreateToolhelp32Snapshot().value().size(), 1u);
    auto fresh = CreateMutexW("Global\\FerntrackerSetup", false);
    ASSERT_TRUE(fresh.ok());
    EXPECT_FALSE(fresh->already_existed());
}

TEST_F(CrossProcess, MutexOfADeadOwnerIsAbandoned) {
    auto a = start({"hold-mutex", "Global\\Ferntracker-Config", "1", "C:\\Work\\ready"});
    wait_ready("C:\\Work\\ready");
    auto mine = CreateMutexW("Global\\Ferntracker-Config", false).value();
    EXPECT_EQ(WaitForSingleObject(mine, 10'000).value(), WAIT_TIMEOUT);
    end(a);
    EXPECT_EQ(WaitForSingleObject(mine, 10'000).value(), WAIT_ABANDONED);
    ASSERT_TRUE(ReleaseMutex(mine).ok());
    EXPECT_EQ(WaitForSingleObject(mine, 0).value(), WAIT_OBJECT_0);
}

TEST_F(CrossProcess, MachineRegistryNeedsElevationAndPersists) {
    EXPECT_EQ(run({"reg-set", "SOFTWARE\\Ferntracker", "Version", "1.1.8"}), ERROR_ACCESS_DENIED);
    StartOptions elevated;
    elevated.identity = Identity{user_sid(), true};
    EXPECT_EQ(run({"reg-set", "SOFTWARE\\Ferntracker", "Version", "1.1.8"}, elevated), 0u);
    auto key = RegOpenKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, KEY_READ);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(reg_sz_text(RegQueryValueExW(*key, "Version").value().data), "1.1.8");
}

TEST_F(CrossProcess, ProgramsInheritIdentityAndSeeTheirCommandLine) {
    const std::vector<std::string> tricky = {"a b", "", "tail\\", "q\"uote", "\t"};
    std::vector<std::string> args = {"whoami", "C:\\Work\\who.json"};
    args.insert(args.end(), tricky.begin(), tricky.end());
    ASSERT_EQ(run(args), 0u);
    auto who = nlohmann::json::parse(fs::read_file("C:\\Work\\who.json").value());
    EXPECT_EQ(who["image"], kHelper);
    EXPECT_EQ(who["sid"], user_sid());
    EXPECT_EQ(who["elevated"], false);
    EXPECT_EQ(who["LOCALAPPDATA"], "C:\\Users\\user\\AppData\\Local");
    EXPECT_EQ(who["arguments"].get<std::vector<std::string>>(), args);

    // Started as LocalSystem: the system profile.
    StartOptions system;
    system.identity = Identity{"S-1-5-18", true};
    ASSERT_EQ(run({"whoami", "C:\\Work\\sys.json"}, system), 0u);
    auto sys = nlohmann::json::parse(fs::read_file("C:\\Work\\sys.json").value());
    EXPECT_EQ(sys["sid"], "S-1-5-18");
    EXPECT_EQ(sys["elevated"], true);
    EXPECT_EQ(sys["LOCALAPPDATA"], "C:\\Windows\\system32\\config\\systemprofile\\AppData\\Local");
}

TEST_F(CrossProcess, ElevationAsksTheMachinesConsent) {
    auto p = ShellExecuteExW("runas", kHelper, "whoami C:\\Work\\admin.json");
    ASSERT_TRUE(p.ok());
    ASSERT_EQ(WaitForSingleObject(*p, INFINITE).value(), WAIT_OBJECT_0);
    EXPECT_EQ(nlohmann::json::parse(fs::read_file("C:\\Work\\admin.json").value())["elevated"], true);

    ASSERT_TRUE(machine::update_settings([](nlohmann::json& s) { s["consent"] = "decline"; }).ok());
    auto declined = ShellExecuteExW("runas", kHelper, "whoami C:\\Work\\never.json");
    ASSERT_FALSE(declined.ok());
    EXPECT_EQ(declined.error().win32_code(), ERROR_CANCELLED);
    EXPECT_EQ(declined.error().hresult_code(), 0x800704C7u);
}

TEST_F(CrossProcess, ExitCodesAsWindowsReportsThem) {
    EXPECT_EQ(run({"exit", "3"}), 3u);
    EXPECT_EQ(run({"crash"}), STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(run({"exit-process", "0xC0000409"}), 0xC0000409u);
    auto sleeper = start({"sleep", "C:\\Work\\ready"});
    wait_ready("C:\\Work\\ready");
    EXPECT_EQ(GetExitCodeProcess(sleeper).value(), STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(sleeper, 200).value(), WAIT_TIMEOUT);
    ASSERT_TRUE(TerminateProcess(sleeper, 7).ok());
    ASSERT_EQ(WaitForSingleObject(sleeper, INFINITE).value(), WAIT_OBJECT_0);
    EXPECT_EQ(GetExitCodeProcess(sleeper).value(), 7u);

    ASSERT_TRUE(
        machine::add_fault({{"op", "exec"}, {"match", "*\\helper.exe"}, {"args", "* start"}, {"exit", 1}}).ok());
    EXPECT_EQ(run({"start"}), 1u);
    EXPECT_EQ(run({"exit", "0"}), 0u);

    put_file("C:\\Work\\notes.exe", "just text");
    EXPECT_EQ(CreateProcessW("C:\\Work\\notes.exe", "notes.exe", 0).error().win32_code(), ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(CreateProcessW("C:\\Work\\none.exe", "none.exe", 0).error().win32_code(), ERROR_FILE_NOT_FOUND);
}

TEST_F(CrossProcess, PipeCarriesOneWayBytesFromItsClient) {
    const std::string name = "\\\\.\\pipe\\FerntrackerSetup-" + std::to_string(GetCurrentProcessId());
    auto server = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE, PIPE_TYPE_BYTE, 1, 0,
                                   4096, "D:P(A;;GA;;;" + user_sid() + ")(A;;GA;;;BA)");
    ASSERT_TRUE(server.ok()) << server.error().text();
    EXPECT_EQ(
        CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE, 0, 1, 0, 4096).error().win32_code(),
        ERROR_ACCESS_DENIED);
    auto writer = start({"write-pipe", name, "STEP 0\nDONE 0\n"});
    ASSERT_TRUE(ConnectNamedPipe(*server).ok());
    std::string got;
    std::uint8_t buf[64];
    for (;;) {
        auto n = ReadFile(*server, buf);
        if (!n) {
            EXPECT_EQ(n.error().win32_code(), ERROR_BROKEN_PIPE);
            break;
        }
        got.append(reinterpret_cast<char*>(buf), *n);
    }
    EXPECT_EQ(got, "STEP 0\nDONE 0\n");
    EXPECT_EQ(GetNamedPipeClientProcessId(*server).value(), writer.pid());
    EXPECT_EQ(WaitForSingleObject(writer, INFINITE).value(), WAIT_OBJECT_0);
    EXPECT_EQ(GetExitCodeProcess(writer).value(), 0u);
    // Nobody serves this name: the client cannot open it.
    EXPECT_EQ(CreateFileW("\\\\.\\pipe\\nobody", GENERIC_WRITE, 0, OPEN_EXISTING).error().win32_code(),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(CrossProcess, PipeServerDisconnectsAClientAndTakesTheNext) {
    const std::string name = "\\\\.\\pipe\\FerntrackerSetup-" + std::to_string(GetCurrentProcessId());
    auto server =
        CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE, PIPE_TYPE_BYTE, 1, 0, 4096);
    ASSERT_TRUE(server.ok());
    // One client may wait for the server; the next is told the pipe is busy.
    auto first = CreateFileW(name, GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(CreateFileW(name, GENERIC_WRITE, 0, OPEN_EXISTING).error().win32_code(), ERROR_PIPE_BUSY);
    ASSERT_TRUE(ConnectNamedPipe(*server).ok());
    EXPECT_EQ(ConnectNamedPipe(*server).error().win32_code(), ERROR_PIPE_CONNECTED);
    EXPECT_EQ(GetNamedPipeClientProcessId(*server).value(), GetCurrentProcessId());
    // While connected nobody else gets in, and the name stays the server's.
    EXPECT_FALSE(CreateFileW(name, GENERIC_WRITE, 0, OPEN_EXISTING).ok());
    EXPECT_EQ(
        CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE, 0, 1, 0, 4096).error().win32_code(),
        ERROR_ACCESS_DENIED);
    ASSERT_TRUE(WriteFile(*first, "unread").ok());
    ASSERT_TRUE(DisconnectNamedPipe(*server).ok());
    EXPECT_FALSE(WriteFile(*first, "after").ok());
    EXPECT_EQ(GetNamedPipeClientProcessId(*server).error().win32_code(), ERROR_INVALID_HANDLE);
    // The next client is heard from the start of its own bytes.
    auto writer = start({"write-pipe", name, "DONE 1\n"});
    ASSERT_TRUE(ConnectNamedPipe(*server).ok());
    EXPECT_EQ(GetNamedPipeClientProcessId(*server).value(), writer.pid());
    std::string got;
    std::uint8_t buf[64];
    for (auto n = ReadFile(*server, buf); n && *n > 0; n = ReadFile(*server, buf))
        got.append(reinterpret_cast<char*>(buf), *n);
    EXPECT_EQ(got, "DONE 1\n");
}

TEST_F(CrossProcess, PowerCutEndsTheProgramBeforeItsNthChange) {
    StartOptions options;
    options.environment = std::vector<std::string>{"FT_POWER_CUT=3"};
    // Changes: create 1.txt, write it, create 2.txt (cut).
    EXPECT_EQ(run({"make-files", "C:\\Work", "5"}, options), 137u);
    EXPECT_EQ(fs::read_file("C:\\Work\\1.txt").value_or(""), "x");
    EXPECT_FALSE(fs::exists("C:\\Work\\2.txt"));
}

TEST_F(CrossProcess, WindowFoundByClassTakesPostedMessages) {
    EXPECT_EQ(FindWindowW("FerntrackerKitApp"), 0u);
    auto app = start({"window", "FerntrackerKitApp", "C:\\Work\\ready"});
    wait_ready("C:\\Work\\ready");
    const HWND hwnd = FindWindowW("FerntrackerKitApp");
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(GetWindowThreadProcessId(hwnd), app.pid());
    ASSERT_TRUE(PostMessageW(hwnd, WM_APP + 0x24, 0, 0).ok());
    ASSERT_EQ(WaitForSingleObject(app, INFINITE).value(), WAIT_OBJECT_0);
    EXPECT_EQ(GetExitCodeProcess(app).value(), 24u);
    // The window went with its program.
    EXPECT_EQ(FindWindowW("FerntrackerKitApp"), 0u);
    EXPECT_EQ(PostMessageW(hwnd, WM_APP + 0x24, 0, 0).error().win32_code(), ERROR_INVALID_WINDOW_HANDLE);
    bool journaled = false;
    for (auto& line : machine::read_journal().value_or({}))
        journaled =
            journaled || (line["kind"] == "post" && line["class"] == "FerntrackerKitApp" && line["message"] == 0x8024);
    EXPECT_TRUE(journaled);
}

TEST_F(CrossProcess, ServiceRunsAsSystemStopsAndIsDeleted) {
    const std::string line = cmdline::build({kHelper, "sleep", "C:\\Work\\ready"});
    EXPECT_EQ(OpenSCManagerW(SC_MANAGER_ALL_ACCESS).error().win32_code(), ERROR_ACCESS_DENIED);
    run_as_user(true);
    auto scm = OpenSCManagerW(SC_MANAGER_ALL_ACCESS).value();
    auto svc = CreateServiceW(scm, "FerntrackerDaemon", SERVICE_ALL_ACCESS, SERVICE_AUTO_START, line);
    ASSERT_TRUE(svc.ok()) << svc.error().text();
    EXPECT_EQ(
        CreateServiceW(scm, "ferntrackerdaemon", SERVICE_ALL_ACCESS, SERVICE_AUTO_START, line).error().win32_code(),
        ERROR_SERVICE_EXISTS);
    EXPECT_EQ(ControlService(*svc, SERVICE_CONTROL_STOP).error().win32_code(), ERROR_SERVICE_NOT_ACTIVE);

    ASSERT_TRUE(StartServiceW(*svc).ok());
    wait_ready("C:\\Work\\ready");
    auto status = QueryServiceStatusEx(*svc).value();
    EXPECT_EQ(status.current_state, SERVICE_RUNNING);
    auto snapshot = CreateToolhelp32Snapshot().value();
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0].pid, status.process_id);
    EXPECT_EQ(snapshot[0].sid, "S-1-5-18");
    EXPECT_EQ(StartServiceW(*svc).error().win32_code(), ERROR_SERVICE_ALREADY_RUNNING);

    run_as_user(false);
    auto query_only =
        OpenServiceW(OpenSCManagerW(SC_MANAGER_CONNECT).value(), "FerntrackerDaemon", SERVICE_QUERY_STATUS);
    ASSERT_TRUE(query_only.ok());
    EXPECT_EQ(ControlService(*query_only, SERVICE_CONTROL_STOP).error().win32_code(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenServiceW(scm, "FerntrackerDaemon", SERVICE_STOP).error().win32_code(), ERROR_ACCESS_DENIED);

    run_as_user(true);
    ASSERT_TRUE(ControlService(*svc, SERVICE_CONTROL_STOP).ok());
    std::uint32_t state = SERVICE_STOP_PENDING;
    for (int i = 0; i < 10'000 && state != SERVICE_STOPPED; ++i) {
        state = QueryServiceStatusEx(*svc).value().current_state;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(state, SERVICE_STOPPED);

    // A restart starts it again: it is an automatic service.
    ASSERT_TRUE(DeleteFileW("C:\\Work\\ready").ok());
    ASSERT_TRUE(machine::restart().ok());
    wait_ready("C:\\Work\\ready");
    EXPECT_EQ(QueryServiceStatusEx(*svc).value().current_state, SERVICE_RUNNING);

    // Marked for deletion, it goes once it has stopped and its handles are closed.
    ASSERT_TRUE(DeleteService(*svc).ok());
    EXPECT_EQ(DeleteService(*svc).error().win32_code(), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_TRUE(registered_services().value().contains("FerntrackerDaemon")) << "it still runs";
    ASSERT_TRUE(ControlService(*svc, SERVICE_CONTROL_STOP).ok());
    ASSERT_TRUE(CloseServiceHandle(*svc).ok());
    ASSERT_TRUE(CloseServiceHandle(*query_only).ok());
    const auto open_code = [&] {
        auto opened = OpenServiceW(scm, "FerntrackerDaemon", SERVICE_QUERY_STATUS);
        return opened ? 0u : opened.error().win32_code().value_or(0u);
    };
    for (int i = 0; i < 10'000 && open_code() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(open_code(), ERROR_SERVICE_DOES_NOT_EXIST);
    // Whoever looks from outside (the machine tool, a test) sees it gone as well, though no call
    // has changed the store since its process ended.
    EXPECT_FALSE(registered_services().value().contains("FerntrackerDaemon"));
}

// A service marked for deletion stays while any handle to it is open or it runs (DeleteService
// remarks: "The database entry is not removed until all open handles to the service have been
// closed ... and the service is not running"; MS-SCMR 3.1.4.3), and goes at a restart whatever
// holds it. While it stays, its name is taken (CreateServiceW: ERROR_SERVICE_MARKED_FOR_DELETE),
// it neither starts nor takes a change (MS-SCMR RStartServiceW, RChangeServiceConfigW), its start
// type is disabled (MS-SCMR 3.1.4.3), and it still opens, for its status say.
struct MarkedServiceCase {
    const char* name;
    bool deleter_keeps_handle;  // the handle that deleted it stays open
    bool users_handle;  // a standard user's program holds a handle for its status
    bool running;  // the service's program runs (a stop that outlasted the wait, say)
    enum class Then { nothing, users_program_ends, restart } then;
    bool stays;
};
void PrintTo(const MarkedServiceCase& c, std::ostream* out) { *out << c.name; }

using Then = MarkedServiceCase::Then;
const MarkedServiceCase marked_service_cases[] = {
    {"StoppedAndNoHandleGoesAtOnce", false, false, false, Then::nothing, false},
    {"TheDeletersOwnHandleKeepsIt", true, false, false, Then::nothing, true},
    {"AUsersStatusHandleKeepsIt", false, true, false, Then::nothing, true},
    {"AUsersHandleGoesWithHisProgram", false, true, false, Then::users_program_ends, false},
    {"ARunningServiceStaysWithoutAnyHandle", false, false, true, Then::nothing, true},
    {"ARunningServiceStaysWhenTheLastHandleGoes", false, true, true, Then::users_program_ends, true},
    {"ARestartTakesItWhateverHoldsIt", true, true, true, Then::restart, false},
};

class MarkedService : public CrossProcess, public ::testing::WithParamInterface<MarkedServiceCase> {
protected:
    static std::uint32_t code_of(const Status& done) { return done ? 0u : done.error().win32_code().value_or(1u); }
};

TEST_P(MarkedService, StaysWhileAHandleIsOpenOrItRunsAndGoesAtARestart) {
    const MarkedServiceCase& c = GetParam();
    const std::string line = cmdline::build({kHelper, "sleep", "C:\\Work\\service.ready"});
    run_as_user(true);
    auto scm = OpenSCManagerW(SC_MANAGER_ALL_ACCESS).value();
    auto svc = CreateServiceW(scm, "FerntrackerDaemon", SERVICE_ALL_ACCESS, SERVICE_DEMAND_START, line).value();
    if (c.running) {
        ASSERT_TRUE(StartServiceW(svc).ok());
        wait_ready("C:\\Work\\service.ready");
    }
    ProcessHandle users;
    if (c.users_handle) {
        run_as_user(false);
        users = start({"hold-service", "FerntrackerDaemon", "C:\\Work\\held.ready"});
        wait_ready("C:\\Work\\held.ready");
        run_as_user(true);
    }
    ASSERT_TRUE(DeleteService(svc).ok());
    if (!c.deleter_keeps_handle) {
        ASSERT_TRUE(CloseServiceHandle(svc).ok());
    }
    if (c.then == Then::users_program_ends) end(users);
    if (c.then == Then::restart) {
        ASSERT_TRUE(machine::restart().ok());
    }

    const auto services = registered_services().value();
    ASSERT_EQ(services.contains("FerntrackerDaemon"), c.stays);
    auto opened = OpenServiceW(scm, "FerntrackerDaemon", SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_CHANGE_CONFIG);
    if (c.stays) {
        EXPECT_EQ(services["FerntrackerDaemon"].value("marked_for_deletion", false), true);
        // Disabled while it stays (MS-SCMR 3.1.4.3: the start type becomes SERVICE_DISABLED).
        EXPECT_EQ(services["FerntrackerDaemon"].value("start", ""), "disabled");
        ASSERT_TRUE(opened.ok()) << "a marked service still opens";
        EXPECT_EQ(code_of(StartServiceW(*opened)), ERROR_SERVICE_MARKED_FOR_DELETE);
        EXPECT_EQ(code_of(ChangeServiceConfigW(*opened, SERVICE_NO_CHANGE)), ERROR_SERVICE_MARKED_FOR_DELETE);
    } else {
        EXPECT_EQ(opened ? 0u : opened.error().win32_code().value_or(1u), ERROR_SERVICE_DOES_NOT_EXIST);
    }
    opened = Error::msg("closed");
    auto made = CreateServiceW(scm, "FerntrackerDaemon", SERVICE_ALL_ACCESS, SERVICE_DEMAND_START, line);
    EXPECT_EQ(made ? 0u : made.error().win32_code().value_or(1u), c.stays ? ERROR_SERVICE_MARKED_FOR_DELETE : 0u);
    if (users.valid() && c.then == Then::nothing) end(users);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkedService, ::testing::ValuesIn(marked_service_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A restart ends every program and so every named object. The process carrying out the restart
// (the machine itself here) survives it, yet a mutex it held names nothing of the new start: the
// programs started at boot must find the name free, as after a real restart.
TEST_F(CrossProcess, ARestartLeavesNoMutexOfTheStartBefore) {
    auto held = CreateMutexW("Global\\FerntrackerSetup", true);
    ASSERT_TRUE(held.ok());
    run_as_user(true);
    ASSERT_TRUE(machine::restart().ok());
    auto fresh = CreateMutexW("Global\\FerntrackerSetup", false);
    ASSERT_TRUE(fresh.ok());
    EXPECT_FALSE(fresh->already_existed());
}

}  // namespace
}  // namespace ft
