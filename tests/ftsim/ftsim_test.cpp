// The machine tool, driven as a person or a test script would: each command runs the real ftsim
// program (put on the machine itself, so the layer can start it) and its output is read back.
#include "plat/cmdline.h"
#include "plat/fs.h"
#include "plat/mutex.h"
#include "plat/pipe.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/shell.h"
#include "plat/testing/sim_machine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace ft {
namespace {

using namespace win;

// The tool's path on the simulated machine. SetUp puts the real ftsim program here, and `ftsim()`
// always starts it from this path.
constexpr const char* kTool = "C:\\Tools\\ftsim.exe";
// The demo program, put on the machine in SetUp. Tests start it through the tool, then check what
// it printed, wrote to the registry and left in the journal.
constexpr const char* kDemo = "C:\\Program Files\\Ferntracker Demo\\demo.exe";

// What one run of the tool gives back. If the tool cannot be started at all, `ftsim()` returns
// this default: exit code 0 and empty text, with a failed expectation already recorded.
struct Outcome {
    std::uint32_t exit_code = 0;
    std::string out, err;
};

// Each test gets a fresh simulated machine from SimMachine, holding the tool and the demo program.
class Tool : public testing::SimMachine {
protected:
    // The base SetUp must run first, so that `install_program` has a machine to put the programs
    // on.
    void SetUp() override {
        SimMachine::SetUp();
        install_program(FT_FTSIM, kTool);
        install_program(FT_FTSIM_DEMO, kDemo);
    }

    // Runs the tool once and waits for it. By default it runs as the local system account
    // (S-1-5-18, second field true). With `as_system` false it runs as the machine's user (second
    // field false). The caller's variables are passed first and the time scale is appended after
    // them. Both output streams are captured for the Outcome.
    Outcome ftsim(std::vector<std::string> args, bool as_system = true, std::vector<std::string> env = {}) {
        // `cmdline::build` quotes and joins the whole argument list, so the program path must be
        // the first argument.
        args.insert(args.begin(), kTool);
        StartOptions options;
        options.capture_output = true;
        options.identity = as_system ? Identity{"S-1-5-18", true} : Identity{user_sid(), false};
        // Machine time runs this many times faster than real time. The hold test uses 10, where 5
        // machine seconds pass in half a real second. At 100, the 1000 s hold in the restart test
        // lasts 10 real seconds.
        env.push_back("FT_TIME_SCALE=100");
        options.environment = machine::program_environment(options.identity->sid, env);
        auto p = CreateProcessW(kTool, cmdline::build(args), CREATE_NO_WINDOW, options);
        EXPECT_TRUE(p.ok()) << p.error().text();
        // A process that never started has nothing to wait for or read.
        if (!p) return {};
        EXPECT_EQ(WaitForSingleObject(*p, INFINITE).value_or(WAIT_FAILED), WAIT_OBJECT_0);
        Outcome o;
        // An exit code that cannot be read becomes 0xFFFFFFFF, so it never matches an expected 0.
        o.exit_code = GetExitCodeProcess(*p).value_or(0xFFFFFFFFu);
        auto output = take_output(*p);
        o.out = output.out;
        o.err = output.err;
        return o;
    }

    // Runs `dump <part>` as system and parses what it printed. Parsing with exceptions off yields
    // a discarded value on bad JSON, so a garbled dump fails the comparisons instead of throwing.
    nlohmann::json dump(const std::string& part) {
        auto o = ftsim({"dump", part});
        EXPECT_EQ(o.exit_code, 0u) << o.err;
        return nlohmann::json::parse(o.out, nullptr, false);
    }
};

// `init` builds a second machine in its own folder. Its dumps must be asked for with `--machine`,
// because `dump()` always reads the fixture's machine.
TEST_F(Tool, InitMakesAMachineThatDumpShows) {
    const std::string other = machine_folder() + "-other";
    auto o = ftsim({"--machine", other, "init", "--user", "alice", "--user", "bob", "--consent", "decline"});
    ASSERT_EQ(o.exit_code, 0u) << o.err;
    // Each entry of the files dump is an object with a `path`; the test collects these paths to
    // search them.
    auto files = nlohmann::json::parse(ftsim({"--machine", other, "dump", "files"}).out, nullptr, false);
    std::vector<std::string> paths;
    for (auto& f : files) paths.push_back(f["path"]);
    // System32 has the command-line tools the setup engine runs, as every Windows has.
    for (const char* p :
         {"C:\\Program Files", "C:\\ProgramData", "C:\\Windows\\System32", "C:\\Windows\\System32\\schtasks.exe",
          "C:\\Windows\\System32\\icacls.exe", "C:\\Users\\alice\\Desktop", "C:\\Users\\bob\\AppData\\Local"})
        EXPECT_NE(std::find(paths.begin(), paths.end(), p), paths.end()) << p;
    // The registry dump is one object keyed by full key path, so a key's presence is a `contains`
    // check.
    auto reg = nlohmann::json::parse(ftsim({"--machine", other, "dump", "registry"}).out, nullptr, false);
    EXPECT_TRUE(
        reg.contains("HKEY_USERS\\S-1-5-21-1000-1000-1000-1002\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
    // A machine is made in an empty folder only.
    EXPECT_NE(ftsim({"--machine", other, "init"}).exit_code, 0u);
    // `init` wrote real host files into that folder, so the whole tree is removed.
    std::filesystem::remove_all(other);
}

// The argument "two words" must reach the demo as one argument, so the tool's quoting is under
// test. The demo prints its argument in brackets and the SID it runs as.
TEST_F(Tool, RunStartsAProgramAsTheUserAndForwardsItsExitCode) {
    auto o = ftsim({"run", kDemo, "two words"}, false);
    ASSERT_EQ(o.exit_code, 0u) << o.err;
    EXPECT_NE(o.out.find("demo: argument [two words]"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("demo: user " + user_sid() + "\n"), std::string::npos) << o.out;
    auto reg = dump("registry");
    EXPECT_EQ(reg["HKEY_USERS\\" + user_sid() + "\\Software\\Ferntracker Demo"]["LastRun"]["type"], "REG_SZ");

    // `--system` starts the demo as the local system account, which it reports as elevated.
    o = ftsim({"run", "--system", kDemo});
    EXPECT_NE(o.out.find("demo: user S-1-5-18 (elevated)"), std::string::npos) << o.out;

    // The fault makes every start of an image ending in `\demo.exe` end with exit code 9. `run`
    // must pass that code on as its own.
    ASSERT_EQ(ftsim({"fault", R"({"op":"exec","match":"*\\demo.exe","exit":9})"}).exit_code, 0u);
    EXPECT_EQ(ftsim({"run", kDemo}).exit_code, 9u);
    nlohmann::json last_exit;
    // The earlier runs also left exit lines for the demo in the journal, so the loop keeps the
    // last one.
    for (auto& line : dump("journal"))
        if (line["kind"] == "exit" && line["image"] == kDemo) last_exit = line;
    EXPECT_EQ(last_exit["exit_code"], 9);
}

// The holder is started directly rather than through `ftsim()`, because `ftsim()` would wait for
// it to end before the rename could be tried.
TEST_F(Tool, HoldKeepsAFileFromBeingRenamed) {
    put_file("C:\\Work\\config.toml", "x");
    StartOptions options;
    options.environment = machine::program_environment(user_sid(), {"FT_TIME_SCALE=10"});
    // Held for 5 s of machine time: half a second.
    auto holder = CreateProcessW(kTool, cmdline::build({kTool, "hold", "C:\\Work\\config.toml", "5"}), 0, options);
    ASSERT_TRUE(holder.ok());
    bool held = false;
    // Polls the journal until the holder reports it holds the file. Renaming before that could
    // succeed and prove nothing. The loop also stops if the holder has already exited (or its exit
    // code is unreadable), so `held` stays false and the test fails.
    while (!held && GetExitCodeProcess(*holder).value_or(0) == STILL_ACTIVE) {
        for (auto& line : machine::read_journal().value_or({})) held = held || line["kind"] == "hold";
    }
    ASSERT_TRUE(held);
    // While the file is held, a rename fails with a sharing violation. Once the holder exits after
    // its 5 machine seconds, the same rename succeeds.
    EXPECT_EQ(MoveFileExW("C:\\Work\\config.toml", "C:\\Work\\config.old", 0).error().win32_code(),
              ERROR_SHARING_VIOLATION);
    ASSERT_EQ(WaitForSingleObject(*holder, INFINITE).value(), WAIT_OBJECT_0);
    EXPECT_TRUE(MoveFileExW("C:\\Work\\config.toml", "C:\\Work\\config.old", 0).ok());
}

// A user makes a name first with the tool: while it holds the name, nobody else gets it.
TEST_F(Tool, NameIsMadeFirstAsAUserAndHeld) {
    // One name of each kind the `name` command can make: a global mutex and a named pipe.
    const std::pair<std::string, std::string> cases[] = {{"mutex", "Global\\Taken"}, {"pipe", "\\\\.\\pipe\\Taken-1"}};
    for (const auto& [kind, name] : cases) {
        SCOPED_TRACE(kind);
        StartOptions options;
        options.environment = machine::program_environment(user_sid(), {"FT_TIME_SCALE=10"});
        // The tool holds the name for 5 machine seconds; at scale 10 that is half a real second.
        auto holder = CreateProcessW(kTool, cmdline::build({kTool, "name", kind, name, "5"}), 0, options);
        ASSERT_TRUE(holder.ok());
        bool held = false;
        while (!held && GetExitCodeProcess(*holder).value_or(0) == STILL_ACTIVE)
            for (auto& line : machine::read_journal().value_or({}))
                held = held || (line["kind"] == "name" && line["name"] == name);
        ASSERT_TRUE(held);
        // The test's own later calls are made as the user while the tool still holds the name.
        run_as_user(true);
        // Returns 0 when the name could be made, otherwise the Win32 error code (0 if none is
        // given). The init-captures copy the structured bindings, which before C++20 cannot be
        // captured directly.
        const auto taken = [&, kind = kind, name = name]() -> std::uint32_t {
            if (kind == "mutex") {
                auto m = CreateMutexW(name, false);
                // The tool made the mutex first, so a second creator is expected to be refused
                // with access denied rather than handed the existing mutex.
                return m ? 0u : m.error().win32_code().value_or(0);
            }
            // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if any instance of the pipe name
            // already exists.
            auto p = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE, 0, 1, 0, 4096);
            return p ? 0u : p.error().win32_code().value_or(0);
        };
        EXPECT_EQ(taken(), ERROR_ACCESS_DENIED);
        ASSERT_EQ(WaitForSingleObject(*holder, INFINITE).value(), WAIT_OBJECT_0);
        EXPECT_EQ(GetExitCodeProcess(*holder).value(), 0u);
        // After the holder ends with exit code 0, the same name can be made again.
        EXPECT_EQ(taken(), 0u);
    }
}

TEST_F(Tool, RestartEndsProgramsAndEmptiesTheRestartList) {
    put_file("C:\\F\\leftover.old", "x");
    put_file("C:\\F\\held.txt", "x");
    run_as_system();
    // A null target with MOVEFILE_DELAY_UNTIL_REBOOT queues a delete for the next restart. The
    // list then shows it with a null `to`. It is done as system, which this call needs here.
    ASSERT_TRUE(MoveFileExW("C:\\F\\leftover.old", std::nullopt, MOVEFILE_DELAY_UNTIL_REBOOT).ok());
    auto list = dump("restart-list");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["from"], "C:\\F\\leftover.old");
    EXPECT_TRUE(list[0]["to"].is_null());

    // `--no-wait` returns as soon as the started program runs. It is a second copy of the tool
    // holding a file for 1000 machine seconds, and the tool prints its process id.
    auto running = ftsim({"run", "--no-wait", kTool, "hold", "C:\\F\\held.txt", "1000"});
    ASSERT_EQ(running.exit_code, 0u) << running.err;
    // The started program shares the tool's output, so its own "holding" line may come first.
    std::uint32_t holder = 0;
    std::istringstream lines(running.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            holder = static_cast<std::uint32_t>(std::stoul(line));
    ASSERT_NE(holder, 0u) << running.out;
    auto pids = [&] {
        std::vector<std::uint32_t> out;
        for (auto& p : dump("processes")) out.push_back(p["pid"]);
        return out;
    };
    auto before = pids();
    // The holder must appear exactly once before the restart, so its absence afterward means
    // `restart` ended it.
    EXPECT_EQ(std::count(before.begin(), before.end(), holder), 1);
    ASSERT_EQ(ftsim({"restart"}).exit_code, 0u);
    auto after = pids();
    EXPECT_EQ(after.size(), 1u);  // only the tool showing them
    EXPECT_EQ(std::count(after.begin(), after.end(), holder), 0);
    EXPECT_TRUE(dump("restart-list").empty());
    // The queued delete ran during the restart.
    EXPECT_FALSE(fs::exists("C:\\F\\leftover.old"));
}

TEST_F(Tool, TickMovesTheTimeAndRunsTheTasksThatBecameDue) {
    // The tool runs on the host's clock: the boundary is five minutes from the host's now.
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    const std::time_t due = now + 300;
    gmtime_r(&due, &tm);
    char boundary[32];
    std::strftime(boundary, sizeof boundary, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // The task is written straight into the layer's task store as a `\T\demo` entry running the
    // demo as system, rather than created through an API.
    ASSERT_TRUE(machine::update_store("tasks.json", nlohmann::json::object(), [&](nlohmann::json& tasks) {
                    tasks["\\T\\demo"] = {{"command", kDemo},
                                          {"arguments", "from-task"},
                                          {"user", "S-1-5-18"},
                                          {"start_boundary", boundary},
                                          {"interval", "PT5M"}};
                    return true;
                }).ok());

    // A zero tick leaves the boundary 300 s ahead, so no task runs and nothing is printed.
    auto o = ftsim({"tick", "0"});
    ASSERT_EQ(o.exit_code, 0u) << o.err;
    EXPECT_EQ(o.out, "");
    // A 300 s tick lands exactly on the boundary, and the task must run. `rfind(..., 0) == 0`
    // checks that the output starts with the "ran" line.
    o = ftsim({"tick", "300"});
    ASSERT_EQ(o.exit_code, 0u) << o.err;
    EXPECT_EQ(o.out.rfind("ran \\T\\demo (process ", 0), 0u) << o.out;
    EXPECT_NE(o.out.find(", exit code 0)\n"), std::string::npos) << o.out;
    nlohmann::json start;
    for (auto& line : dump("journal"))
        if (line["kind"] == "start" && line["image"] == kDemo) start = line;
    EXPECT_EQ(start["sid"], "S-1-5-18");
    // The scheduled start quotes the image path and appends the task's arguments after a space.
    EXPECT_EQ(start["command_line"], std::string("\"") + kDemo + "\" from-task");
    // The two ticks add up: 0 + 300 puts the machine 300 s ahead.
    EXPECT_EQ(dump("time")["ahead_seconds"], 300);

    // A word, a negative number and a missing count are all wrong use, and every such refusal
    // gives exit code 2.
    for (const char* bad : {"soon", "-5"}) EXPECT_EQ(ftsim({"tick", bad}).exit_code, 2u) << bad;
    EXPECT_EQ(ftsim({"tick"}).exit_code, 2u);
}

TEST_F(Tool, DisplayRefusesATextScaleThatIsNoFiniteNumberAndSetsFontSmoothing) {
    ASSERT_EQ(ftsim({"display", "--high-contrast", "on", "--text-scale", "1.5"}).exit_code, 0u);
    // "1e999" overflows to infinity and "1.5x" has trailing text, so both must be refused like nan
    // and inf. The same command also asks to turn animations off.
    for (const char* bad : {"nan", "NaN", "inf", "-inf", "infinity", "1e999", "1.5x"}) {
        const auto o = ftsim({"display", "--text-scale", bad, "--animations", "off"});
        EXPECT_EQ(o.exit_code, 2u) << bad;
        EXPECT_NE(o.err.find("finite number"), std::string::npos) << bad << ": " << o.err;
    }
    auto shown = dump("display");
    // None of the refused commands changed anything: the scale from the first command stays, and
    // animations stay on despite `--animations off`.
    EXPECT_EQ(shown["text_scale"], 1.5) << "nothing was written";
    EXPECT_EQ(shown["client_area_animation"], true);
    EXPECT_EQ(shown["high_contrast"], true);
    EXPECT_EQ(shown["font_smoothing"], true) << "on by default";
    EXPECT_EQ(shown["font_smoothing_type"], "cleartype") << "ClearType by default";

    ASSERT_EQ(ftsim({"display", "--font-smoothing", "off", "--font-smoothing-type", "standard"}).exit_code, 0u);
    shown = dump("display");
    EXPECT_EQ(shown["font_smoothing"], false);
    EXPECT_EQ(shown["font_smoothing_type"], "standard");
    EXPECT_EQ(shown["high_contrast"], true) << "the other settings stay";
    // An unknown on/off word, an unknown smoothing type and a missing value are each wrong use
    // (exit 2).
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--font-smoothing", "maybe"}, {"--font-smoothing-type", "grey"}, {"--font-smoothing"}})
        EXPECT_EQ(ftsim([&] {
                      auto a = bad;
                      a.insert(a.begin(), "display");
                      return a;
                  }())
                      .exit_code,
                  2u)
            << bad[0];
    // Switching back proves the type can be set to cleartype again, not only left at its default.
    ASSERT_EQ(ftsim({"display", "--font-smoothing", "on", "--font-smoothing-type", "cleartype"}).exit_code, 0u);
    EXPECT_EQ(dump("display")["font_smoothing_type"], "cleartype");
}

TEST_F(Tool, LinksAreMadeWithAUsersRightsAndPausesStopAProgramUntilReleased) {
    // The link is made as a reparse point, which the attribute check confirms.
    auto o = ftsim({"link", "C:\\ProgramData\\Mine", "C:\\Users\\user"});
    ASSERT_EQ(o.exit_code, 0u) << o.err;
    EXPECT_TRUE(GetFileAttributesExW("C:\\ProgramData\\Mine")->attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    // Where the user may make nothing, the tool may not make her link either.
    EXPECT_NE(ftsim({"link", "C:\\Program Files\\Mine", "C:\\Users\\user"}).exit_code, 0u);
    EXPECT_FALSE(fs::exists("C:\\Program Files\\Mine"));
    // Another name for a file: for one of hers, and not for one whose attributes she may not change.
    ASSERT_TRUE(fs::write_file("C:\\Users\\user\\mine.txt", "mine").ok());
    o = ftsim({"link", "--as", "user", "--hard", "C:\\ProgramData\\mine.txt", "C:\\Users\\user\\mine.txt"});
    ASSERT_EQ(o.exit_code, 0u) << o.err;
    EXPECT_EQ(fs::read_file("C:\\ProgramData\\mine.txt").value_or(""), "mine");
    // Program Files is written as system so the file is not the user's; the test then goes back to
    // the user.
    run_as_system();
    ASSERT_TRUE(fs::write_file("C:\\Program Files\\theirs.txt", "theirs").ok());
    run_as_user(false);
    EXPECT_NE(ftsim({"link", "--hard", "C:\\ProgramData\\theirs.txt", "C:\\Program Files\\theirs.txt"}).exit_code, 0u);
    EXPECT_FALSE(fs::exists("C:\\ProgramData\\theirs.txt"));

    // The first create of a file ending in `\paused.txt` is held under the pause name "p", and
    // only once.
    ASSERT_EQ(ftsim({"fault", R"({"op":"create","match":"*\\paused.txt","pause":"p","times":1})"}).exit_code, 0u);
    // The write blocks inside the paused create, so it runs on its own thread while the test talks
    // to the tool.
    std::thread writer([] { EXPECT_TRUE(fs::write_file("C:\\ProgramData\\paused.txt", "x").ok()); });
    // `paused p 60` waits for something to be held on "p" and prints its path. The file does not
    // exist yet, because its create has not gone through.
    o = ftsim({"paused", "p", "60"});
    EXPECT_EQ(o.out, "C:\\ProgramData\\paused.txt\n");
    EXPECT_FALSE(fs::exists("C:\\ProgramData\\paused.txt"));
    // `release` lets the held create finish, so after the join the file exists.
    EXPECT_EQ(ftsim({"release", "p"}).exit_code, 0u);
    writer.join();
    EXPECT_TRUE(fs::exists("C:\\ProgramData\\paused.txt"));
}

// A file put on the machine as a user is made as she would make it: hers, with the folders made on
// its way, and only where she may write; the tool itself puts anywhere.
TEST_F(Tool, PutAsAUserMakesTheFileHersAndOnlyWhereSheMayWrite) {
    // The source file lives on the host, next to the machine folder, and `put` copies it onto the
    // machine.
    const std::string host_file = machine_folder() + "-put.txt";
    { std::ofstream(host_file) << "notes"; }
    // Gives the owner's SID as text. It gives "unreadable" when the security info cannot be read,
    // and "" when the conversion fails, so neither equals an expected SID.
    const auto owner = [](const std::string& path) {
        const auto sd = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION);
        return sd ? ConvertSidToStringSidW(sd->owner).value_or("") : std::string("unreadable");
    };
    struct Case {
        std::vector<std::string> as;
        std::string folder;  // made by the put
        std::uint32_t exit_code;
        std::string owner;  // of the file and the folder; "" when nothing is made
    };
    // The cases are a folder in the user's profile, a new folder at the drive root, Program Files
    // (refused), an unknown user (refused), and no `--as`, where the tool puts the file as itself
    // and Administrators own it.
    const Case cases[] = {
        {{"--as", "user"}, "C:\\Users\\user\\Documents\\Mine", 0, user_sid()},
        {{"--as", "user"}, "C:\\Notes", 0, user_sid()},
        {{"--as", "user"}, "C:\\Program Files\\Mine", 1, ""},
        {{"--as", "nobody"}, "C:\\Users\\user\\Nobody", 1, ""},
        {{}, "C:\\Program Files\\Theirs", 0, std::string(ADMINISTRATORS_SID)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string file = c.folder + "\\notes.txt";
        std::vector<std::string> args = {"put"};
        args.insert(args.end(), c.as.begin(), c.as.end());
        args.insert(args.end(), {host_file, file});
        const Outcome o = ftsim(args);
        EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
        // Ownership is checked as system so that reading it cannot be refused. The test switches
        // back to the user before the next case.
        run_as_system();
        if (c.owner.empty()) {
            EXPECT_FALSE(fs::exists(c.folder));
        } else {
            EXPECT_EQ(fs::read_file(file).value_or(""), "notes");
            EXPECT_EQ(owner(file), c.owner);
            EXPECT_EQ(owner(c.folder), c.owner);
        }
        run_as_user(false);
    }
    // Refused, the tool says why in the system's words.
    const Outcome refused = ftsim({"put", "--as", "user", host_file, "C:\\Program Files\\Mine\\notes.txt"});
    // Error 5 is the system's access-denied code, shown in the tool's message.
    EXPECT_NE(refused.err.find("(os error 5)"), std::string::npos) << refused.err;
    // Here `--as` is followed by the host path, which leaves the command without one of its two
    // paths. It must be wrong use (exit 2), not a refused put (exit 1).
    EXPECT_EQ(ftsim({"put", "--as", host_file, "C:\\Notes\\x.txt"}).exit_code, 2u);
    std::filesystem::remove(host_file);
}

// The key object named `name` anywhere in the layer's registry store.
const nlohmann::json* stored_key(const nlohmann::json& node, std::string_view name) {
    // A depth-first search: values that are not objects end that branch. Names are compared
    // exactly and case-sensitively. Object members are visited in the library's key order, and the
    // first match is returned.
    if (!node.is_object()) return nullptr;
    if (node.value("name", "") == name && node.contains("values")) return &node;
    for (const auto& [k, child] : node.items())
        if (const nlohmann::json* found = stored_key(child, name)) return found;
    return nullptr;
}

TEST_F(Tool, RegWritesReadsAndDeletesValuesAsTheLayerKeepsThem) {
    struct Case {
        std::string name;  // as set
        std::vector<std::string> typed;  // [TYPE] DATA...
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
        std::string shown;  // what get prints
    };
    // The cases cover REG_SZ as the default when no type is given, a type name in lower case, 0x2a
    // read as hex and shown as 42, a QWORD above 32 bits, multi-strings shown one per line, hex
    // with spaces, and REG_SZ data that looks like a type name.
    const Case cases[] = {
        {"Version", {"1.0.0"}, REG_SZ, reg_sz("1.0.0"), "1.0.0"},
        {"InstallDir",
         {"reg_expand_sz", "C:\\Program Files\\Fern"},
         REG_EXPAND_SZ,
         reg_sz("C:\\Program Files\\Fern"),
         "C:\\Program Files\\Fern"},
        {"Count", {"REG_DWORD", "0x2a"}, REG_DWORD, reg_dword(42), "42"},
        {"Big", {"REG_QWORD", "5000000000"}, REG_QWORD, reg_qword(5000000000ull), "5000000000"},
        {"Languages",
         {"REG_MULTI_SZ", "fr-FR", "en-US"},
         REG_MULTI_SZ,
         reg_multi_sz({"fr-FR", "en-US"}),
         "fr-FR\nen-US"},
        {"Blob", {"REG_BINARY", "01ab ff"}, REG_BINARY, {0x01, 0xab, 0xff}, "01abff"},
        {"Word", {"REG_SZ", "REG_DWORD"}, REG_SZ, reg_sz("REG_DWORD"), "REG_DWORD"},
    };
    run_as_system();
    for (const Case& c : cases) {
        std::vector<std::string> args = {"reg", "set", "HKLM\\SOFTWARE\\ByTool", c.name};
        args.insert(args.end(), c.typed.begin(), c.typed.end());
        const Outcome set = ftsim(args);
        ASSERT_EQ(set.exit_code, 0u) << c.name << ": " << set.err;
        // The same value written through the layer, for the store's comparison below.
        auto key = RegCreateKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\ByLayer", 0, KEY_ALL_ACCESS);
        ASSERT_TRUE(key);
        ASSERT_TRUE(RegSetValueExW(key->key, c.name, c.type, c.bytes));

        // Key and value names in another case, the root by its long name.
        std::string upper = c.name;
        // The value name is upper-cased and the key is given in lower case under the long root
        // name, so the lookup must ignore case.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const Outcome got = ftsim({"reg", "get", "HKEY_LOCAL_MACHINE\\software\\bytool", upper});
        ASSERT_EQ(got.exit_code, 0u) << c.name << ": " << got.err;
        EXPECT_EQ(got.out, c.shown + "\n") << c.name;
        // The layer's own API must read back the exact type and bytes the tool stored.
        auto read = RegOpenKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\ByTool", 0, KEY_READ);
        ASSERT_TRUE(read);
        auto value = RegQueryValueExW(*read, c.name);
        ASSERT_TRUE(value) << c.name;
        EXPECT_EQ(value->type, c.type) << c.name;
        EXPECT_EQ(value->data, c.bytes) << c.name;
    }
    // The tool's values are stored exactly as the layer's own: names, types and hex data.
    const auto store = machine::read_store("registry.json");
    ASSERT_TRUE(store);
    const nlohmann::json* by_tool = stored_key(*store, "ByTool");
    const nlohmann::json* by_layer = stored_key(*store, "ByLayer");
    ASSERT_TRUE(by_tool && by_layer);
    EXPECT_EQ((*by_tool)["values"], (*by_layer)["values"]);
    // The store keys values by their upper-cased name. The data is the five UTF-16 code units of
    // "1.0.0" plus a terminating 0, low byte first, as hex.
    EXPECT_EQ((*by_tool)["values"]["VERSION"]["data"], "31002e0030002e0030000000");

    // The whole key listed; one value deleted by another case of its name; then the key.
    const Outcome listed = ftsim({"reg", "get", "HKLM\\SOFTWARE\\ByTool"});
    // A key listing prints name, type and shown value, separated by four spaces.
    EXPECT_NE(listed.out.find("Count    REG_DWORD    42\n"), std::string::npos) << listed.out;
    // The value is deleted using a lower-case name. Reading it afterward fails with exit 1 and
    // system error 2 (not found).
    ASSERT_EQ(ftsim({"reg", "delete", "HKLM\\SOFTWARE\\ByTool", "version"}).exit_code, 0u);
    const Outcome gone = ftsim({"reg", "get", "HKLM\\SOFTWARE\\ByTool", "Version"});
    EXPECT_EQ(gone.exit_code, 1u);
    EXPECT_NE(gone.err.find("(os error 2)"), std::string::npos) << gone.err;
    // Without a value name, `delete` removes the key itself.
    ASSERT_EQ(ftsim({"reg", "delete", "HKLM\\SOFTWARE\\ByTool"}).exit_code, 0u);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\ByTool", 0, KEY_READ).error().win32_code(),
              ERROR_FILE_NOT_FOUND);

    // HKCU is the machine's first user; HKLM is for administrators only, as on Windows.
    ASSERT_EQ(ftsim({"reg", "set", "HKCU\\Software\\Fern", "Theme", "REG_DWORD", "1"}).exit_code, 0u);
    auto mine = RegOpenKeyExW(HKEY_USERS, user_sid() + "\\Software\\Fern", 0, KEY_READ);
    ASSERT_TRUE(mine);
    EXPECT_EQ(RegQueryValueExW(*mine, "theme")->data, reg_dword(1));
    // Run as the user, an HKLM write is refused with exit 1 and access denied.
    const Outcome denied = ftsim({"reg", "set", "HKLM\\SOFTWARE\\ByTool", "Version", "1.0.0"}, false);
    EXPECT_EQ(denied.exit_code, 1u);
    EXPECT_NE(denied.err.find("(os error 5)"), std::string::npos) << denied.err;

    // Wrong use: exit code 2 and nothing written.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"reg", "set", "HKLM\\SOFTWARE\\Bad", "N", "REG_DWORD", "many"},
                                               {"reg", "set", "HKLM\\SOFTWARE\\Bad", "N", "REG_DWORD", "-1"},
                                               {"reg", "set", "HKLM\\SOFTWARE\\Bad", "N", "REG_BINARY", "abc"},
                                               {"reg", "set", "HKXX\\SOFTWARE\\Bad", "N", "x"},
                                               {"reg", "set", "HKLM\\SOFTWARE\\Bad", "N"},
                                               {"reg", "delete", "HKLM"}})
        EXPECT_EQ(ftsim(bad).exit_code, 2u) << bad[1] << " " << bad.back();
    EXPECT_FALSE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Bad", 0, KEY_READ));
}

TEST_F(Tool, LanguageSetsThePreferredUiLanguagesTheLayerReports) {
    // Before: what Windows reports without the value.
    EXPECT_EQ(ftsim({"language"}).out, "en-US\n");
    ASSERT_EQ(ftsim({"language", "fr-CA", "de-DE"}).exit_code, 0u);
    EXPECT_EQ(ftsim({"language"}).out, "fr-CA\nde-DE\n");
    // The user's own programs see the list through GetUserPreferredUILanguages.
    run_as_user(false);
    std::uint32_t count = 0, size = 0;
    // The first call, with no buffer, only reports the size in code units. The second call fills a
    // buffer of that size.
    ASSERT_TRUE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, count, nullptr, size));
    std::u16string list(size, u'\0');
    ASSERT_TRUE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, count, list.data(), size));
    EXPECT_EQ(count, 2u);
    // The list is double-NUL-terminated: 5 + 1 + 5 + 1 + 1 = 13 code units.
    EXPECT_EQ(list, std::u16string(u"fr-CA\0de-DE\0\0", 13));
    // An unknown user is a refusal (exit 1), while an unknown option is wrong use (exit 2).
    EXPECT_EQ(ftsim({"language", "--as", "nobody", "fr-FR"}).exit_code, 1u);
    EXPECT_EQ(ftsim({"language", "--bad"}).exit_code, 2u);
}

}  // namespace
}  // namespace ft
