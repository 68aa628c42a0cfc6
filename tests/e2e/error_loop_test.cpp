// An error at every fallible call: for a fresh install, an update, a repair, a downgrade and an
// uninstall, the elevated run is made to fail at its N-th fallible call of the layer, with the
// error Windows gives that kind of call, for every N the run makes. Each run must then end
// cleanly: the new version whole with success (the call was tolerated or tried again), or the
// state before the run back exactly with the failing step's code and a last log line that names
// the step and the call; an uninstall that failed is completed by one more uninstall. Nothing
// outside the install and data folders may differ from one of those two states, ever.
//
// A traced run first lists the calls; the plain build then fails every one of them in turn, dealt
// out to parts that ctest runs in parallel. Under AddressSanitizer, where every program of the
// machine runs several times slower, a part takes a sample: every thirty-second call of the job's
// own work or every ninety-sixth (the jobs that share most of the update's calls), and every 256th
// of the log's, whose calls (several for every line) are all alike.
#include "e2e_machine.h"

#include "plat/env.h"
#include "setup/secure_folder.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <map>
#include <sstream>

namespace ft::e2e {
namespace {

#ifdef FT_UNDER_ASAN
constexpr bool sampled = true;
#else
constexpr bool sampled = false;
#endif
constexpr const char* run_image = "*Downloads\\Ferntracker-Setup.exe";
constexpr const char* product_data = "C:\\ProgramData\\Ferntracker";
constexpr const char* settings = "C:\\ProgramData\\Ferntracker\\config.toml";
constexpr const char* resume_dir = "C:\\ProgramData\\Ferntracker\\resume";
constexpr const char* uninstall_notice = "C:\\ProgramData\\Ferntracker\\NOTICE-uninstalled.txt";
constexpr const char* shortcut =
    "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Ferntracker.lnk";
constexpr const char* settings_text = "[tray]\nautostart_at_login = true\n";
constexpr const char* rollback_incomplete = "the rollback did not complete: ";

enum class Job { fresh, update, repair, downgrade, uninstall, purge };

// The calls of one job that one test takes: the `part`-th of every `parts` calls the build takes,
// which is every call, or under a sanitizer every `stride`-th of the job's own and every
// `log_stride`-th of the log's.
struct Slice {
    std::string name;
    Job job;
    std::size_t part = 0;
    std::size_t parts = 1;
    std::size_t stride = 1;
    std::size_t log_stride = 1;
    // When given, only the calls of this kind whose subject ends so (every one of them, in every
    // build): the calls that once left the machine wrong.
    std::vector<std::pair<std::string, std::string>> picks = {};
};
void PrintTo(const Slice& slice, std::ostream* out) { *out << slice.name; }

// One fallible call of a traced run.
struct Call {
    std::uint64_t n = 0;
    std::string op;
    std::string call;
    std::string subject;
};

// The machine as the checks compare it: every file and folder of C: (files by their bytes, the
// setup logs, the settings backups and what the restart list will delete left out), the
// registry, the services (whether they run, not their process ids) and the scheduled tasks.
struct Snapshot {
    std::map<std::string, std::string> files;
    std::string registry;
    std::string services;
    std::string tasks;
    bool operator==(const Snapshot&) const = default;
};

// What differs between two snapshots, a few names of each part.
std::string differences(const Snapshot& a, const Snapshot& b) {
    std::ostringstream out;
    int shown = 0;
    for (const auto& [path, digest] : a.files) {
        auto other = b.files.find(path);
        if (other == b.files.end()) out << "  only before: " << path << "\n";
        else if (other->second != digest) out << "  changed: " << path << "\n";
        else continue;
        if (++shown == 8) break;
    }
    for (const auto& [path, digest] : b.files)
        if (!a.files.count(path) && shown++ < 16) out << "  only after: " << path << "\n";
    if (a.registry != b.registry) out << "  the registry differs\n";
    if (a.services != b.services) out << "  services: " << a.services << " / " << b.services << "\n";
    if (a.tasks != b.tasks) out << "  tasks: " << a.tasks << " / " << b.tasks << "\n";
    return out.str();
}

std::string lower(std::string s) { return text::ascii_lower(s); }

class ErrorLoopMachine : public SetupMachine {
protected:
    const std::string notices = std::string(install_dir) + "\\THIRD-PARTY-NOTICES.txt";

    void SetUp() override {
        SetupMachine::SetUp();
        // Waits of the programs (service polls, rename retries) pass a hundred times faster.
        ASSERT_TRUE(win::SetEnvironmentVariableW("FT_TIME_SCALE", "100").ok());
        run_as_user(true);
        // The leak check at each exit doubles what a program of the machine costs; the other
        // end-to-end tests run the same programs with it, this loop only runs them many times.
        without_leak_check();
    }
    void TearDown() override {
        (void)win::SetEnvironmentVariableW("FT_TIME_SCALE", std::nullopt);
        SetupMachine::TearDown();
    }

    static std::string arguments(Job job) {
        switch (job) {
        case Job::downgrade: return "/silent /allow-downgrade";
        case Job::uninstall: return "/silent /uninstall";
        case Job::purge: return "/silent /uninstall /purge";
        default: return "/silent";
        }
    }

    bool installed_whole() {
        return version() == "1.1.8" && fs::read_file(notices).value_or("") == new_notices &&
            service_state() == win::SERVICE_RUNNING;
    }
    // What an update or a downgrade that failed cleanly leaves: the previous version, running.
    bool left_as_before(Job job) {
        if (job != Job::update && job != Job::downgrade) return false;
        const bool older = job == Job::update;
        return version() == (older ? "1.0.9" : "1.2.0") &&
            fs::read_file(notices).value_or("") == (older ? "old notices" : "newer notices") &&
            service_state() == win::SERVICE_RUNNING;
    }
    void install_whole() {
        if (installed_whole()) return;
        ASSERT_EQ(run("/silent", user(true)), 0u) << "the install before the run";
        if (new_notices.empty()) new_notices = fs::read_file(notices).value_or("");
        ASSERT_TRUE(installed_whole());
    }

    // The machine as the job expects it: nothing installed, an older, the same or a newer version,
    // always with the user's settings file.
    void prepare(Job job) {
        // What a run before handed to the restart (a running copy of the setup, a leftover it
        // could not delete) changes the calls of the next: the machine restarts first.
        if (!restart_list().empty()) {
            ASSERT_TRUE(machine::restart().ok());
        }
        // So does the staging folder that a rollback could not remove (the next copy step removes
        // it), and the folder a first install made, which stays for it.
        const std::string staging = std::string(install_dir) + "\\.new";
        if (fs::exists(staging)) {
            ASSERT_TRUE(fs::remove_dir_all(staging).ok());
            const auto left = fs::list_directory(install_dir);
            if (!version() && left && left->empty()) {
                ASSERT_TRUE(win::RemoveDirectoryW(install_dir).ok());
            }
        }
        if (job == Job::fresh) {
            if (fs::exists(install_dir) || version()) {
                // A fresh install that failed leaves its folder unregistered, which no uninstall
                // takes for an installation: registered, it goes with the rest.
                register_install_dir();
                ASSERT_EQ(run("/silent /uninstall /purge /dir \"" + std::string(install_dir) + "\"", user(true)), 0u);
                ASSERT_TRUE(machine::restart().ok());
            }
            // Whether the resume folder is there already changes the calls that make sure of it.
            if (fs::exists(resume_dir)) {
                ASSERT_TRUE(fs::remove_dir_all(resume_dir).ok());
            }
        } else if (!installed_whole() && !left_as_before(job)) {
            install_whole();
        }
        // The settings file in the data folder as the product's runs make it, the administrators'
        // own with the product's list (a folder made plainly under ProgramData goes aside, since
        // users may change it).
        if (!fs::exists(product_data)) {
            ASSERT_TRUE(win::CreateDirectoryW(product_data, engine::protected_folder_descriptor()).ok());
        }
        if (!fs::exists(settings)) put_file(settings, settings_text);
        // The notice that removing a fresh install's service leaves is looked at by the next run.
        if (fs::exists(uninstall_notice)) {
            ASSERT_TRUE(win::DeleteFileW(uninstall_notice).ok());
        }
        // Each run backs the settings up and keeps only the newest backups, and the log is started
        // again past its size limit: both would make a run's calls depend on the runs before it.
        for (const char* folder : {"C:\\ProgramData\\Ferntracker\\config-backups", "C:\\ProgramData\\Ferntracker\\logs",
                                   "C:\\Users\\user\\AppData\\Local\\Ferntracker"})
            if (fs::exists(folder)) {
                ASSERT_TRUE(fs::remove_dir_all(folder).ok());
            }
        if (job == Job::update) {
            put_file(notices, "old notices");
            set_version("1.0.9");
        } else if (job == Job::downgrade) {
            put_file(notices, "newer notices");
            set_version("1.2.0");
        }
    }

    static void register_install_dir() {
        auto key = win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferntracker", 0, win::KEY_ALL_ACCESS);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(
            win::RegSetValueExW(key->key, "InstallDir", win::REG_SZ, text::to_utf16le(text::to_wide(install_dir)))
                .ok());
    }

    static std::set<std::string> restart_list() {
        std::set<std::string> out;
        if (auto list = machine::read_store("pending.json", nlohmann::json::array()))
            for (const auto& op : *list) out.insert(lower(op.value("from", "")));
        return out;
    }

    Snapshot snapshot() const {
        namespace stdfs = std::filesystem;
        Snapshot s;
        const std::string drive = *machine::root() + "/drives/c";
        const auto pending = restart_list();
        const auto left_out = [&](const std::string& path) {
            for (const auto& p : pending)
                if (path == p || path.starts_with(p + "\\")) return true;
            // What a failed run leaves by design: the staging folder until the next copy step, the
            // install folder a fresh install made (its content is compared) and the notice that
            // removing a fresh install's service writes.
            // A write of the resume folder that failed half-way leaves its part file (the next
            // write replaces it).
            if (path.starts_with(lower(resume_dir) + "\\") && path.ends_with(".part")) return true;
            if (path.starts_with("c:\\program files\\ferntracker\\.new") || path == "c:\\program files\\ferntracker" ||
                path == "c:\\programdata\\ferntracker\\notice-uninstalled.txt")
                return !uninstalling_;
            return path.starts_with("c:\\programdata\\ferntracker\\logs") ||
                path.starts_with("c:\\programdata\\ferntracker\\config-backups") ||
                path.starts_with("c:\\users\\user\\appdata\\local\\ferntracker");
        };
        std::error_code ec;
        for (auto it = stdfs::recursive_directory_iterator(drive, ec); it != stdfs::recursive_directory_iterator();
             it.increment(ec)) {
            std::string rel = it->path().string().substr(drive.size());
            for (char& c : rel)
                if (c == '/') c = '\\';
            const std::string path = lower("c:" + rel);
            // The resume folder is made sure of before anything else, so a run refused at once
            // leaves it (empty) too.
            if (left_out(path) || path == lower(resume_dir)) continue;
            if (it->is_symlink()) s.files[path] = "link " + stdfs::read_symlink(it->path()).string();
            else if (it->is_directory()) s.files[path] = "folder";
            else if (it->file_size() > (1u << 20)) s.files[path] = "size " + std::to_string(it->file_size());
            else s.files[path] = host_bytes(it->path());
        }
        s.registry = machine::read_store("registry.json")->dump();
        auto services = *win::registered_services();
        for (auto& [name, service] : services.items())
            for (const char* field : {"pid", "start_ticks", "stop_requested"}) service.erase(field);
        s.services = services.dump() + (service_state() == win::SERVICE_RUNNING ? " running" : "");
        s.tasks = machine::read_store("tasks.json")->dump();
        return s;
    }

    // A snapshot without what an uninstall may fail to remove and still succeed: the Start-menu
    // shortcut and each account's start-with-Windows value.
    static Snapshot without_tolerated(Snapshot s) {
        s.files.erase(lower(shortcut));
        auto registry = nlohmann::json::parse(s.registry);
        if (registry.contains("HKU"))
            for (auto& [sid, hive] : registry["HKU"]["keys"].items()) {
                nlohmann::json* key = &hive;
                for (const char* name : {"Software", "Microsoft", "Windows", "CurrentVersion", "Run"}) {
                    const std::string part = text::fold_name(name);
                    if (!key->contains("keys") || !(*key)["keys"].contains(part)) {
                        key = nullptr;
                        break;
                    }
                    key = &(*key)["keys"][part];
                }
                if (key && key->contains("values")) (*key)["values"].erase(text::fold_name("FerntrackerUI"));
            }
        s.registry = registry.dump();
        return s;
    }

    // The machine comes back and the finish task runs at boot and, while it stays registered,
    // each time the machine's time moves on by its interval (four attempts in all).
    static void restart_and_finish() {
        EXPECT_TRUE(machine::restart().ok());
        for (int attempt = 2; attempt <= 4 && task_registered(); ++attempt)
            EXPECT_TRUE(machine::advance_time(task_interval_ms).ok());
    }

    // The fallible calls of the job's elevated run, from a traced run that is not made to fail;
    // the machine as that run leaves it is the whole state the injected runs are held to.
    std::vector<Call> trace(Job job) {
        uninstalling_ = job == Job::uninstall || job == Job::purge;
        std::vector<Call> calls;
        prepare(job);
        if (HasFailure()) return calls;
        const std::size_t journal_from = machine::read_journal()->size();
        EXPECT_TRUE(machine::add_fault({{"op", "any"}, {"match", run_image}, {"trace", true}}).ok());
        EXPECT_EQ(run(arguments(job), user(true)), 0u) << "the traced run";
        clear_faults();
        const auto journal = *machine::read_journal();
        for (std::size_t i = journal_from; i < journal.size(); ++i)
            if (journal[i].value("kind", "") == "fallible")
                calls.push_back({journal[i]["n"].get<std::uint64_t>(), journal[i]["op"], journal[i]["call"],
                                 journal[i]["subject"]});
        if (uninstalling_) {
            EXPECT_TRUE(machine::restart().ok());
        }
        whole = snapshot();
        return calls;
    }

    // The setup log's calls: the log file and its folders, made sure of before every line.
    static int failure_count() {
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    }

    static bool is_log_call(const std::vector<Call>& calls, std::size_t i) {
        const auto in_logs = [&](std::size_t j) {
            return j < calls.size() && lower(calls[j].subject).starts_with("c:\\programdata\\ferntracker\\logs");
        };
        const std::string subject = lower(calls[i].subject);
        if (in_logs(i) || subject == "c:\\programdata") return true;
        // Its data folder is made (and opened) just before the logs folder.
        return subject == "c:\\programdata\\ferntracker" && (in_logs(i + 1) || in_logs(i + 2));
    }

    static std::string call_text(const Call& call) {
        return "call " + std::to_string(call.n) + " (in the traced run " + call.call + " " + call.subject + ")";
    }
    static nlohmann::json fail_call(std::uint64_t n) { return {{"op", "any"}, {"match", run_image}, {"nth", n}}; }

    // Makes the n-th call fail; the call it hit and the class of the outcome.
    std::string inject(Job job, const Call& call) { return inject(job, {fail_call(call.n)}, call_text(call)); }

    // Runs the job with the fault rules `faults` (the first "nth" rule names the failure the run
    // reports; a second one fails a call on its way back); the class of the outcome.
    std::string inject(Job job, const std::vector<nlohmann::json>& faults, const std::string& where) {
        SCOPED_TRACE(where);
        const int failures = failure_count();
        prepare(job);
        if (failure_count() != failures) return "preparation failed";
        const Snapshot before = snapshot();
        for (const auto& rule : faults) EXPECT_TRUE(machine::add_fault(rule).ok());
        const std::uint32_t code = run(arguments(job), user(true));
        const auto rules = *machine::read_store("faults.json", nlohmann::json::array());
        clear_faults();
        std::vector<nlohmann::json> hits;
        for (const auto& rule : rules)
            if (rule.contains("nth")) hits.push_back(rule.value("hit", nlohmann::json()));
        for (const auto& each : hits) {
            EXPECT_FALSE(each.is_null()) << "the run made fewer calls than its trace";
            if (each.is_null()) return "not reached";
        }
        last_hits = hits;
        const nlohmann::json hit = hits.front();
        const bool again = hit.value("again", 0) > 0;
        hit_text.clear();
        for (const auto& each : hits)
            hit_text += (hit_text.empty() ? "" : ", then ") + each.value("op", "") + " " + each.value("call", "") +
                " " + each.value("subject", "");
        // When the machine's log cannot be opened for the closing line, it goes to the user's.
        const auto last_of = [](const std::string& log) {
            const auto lines = messages(log);
            return lines.empty() ? std::string() : lines.back();
        };
        const auto closing = [](const std::string& line) { return line == "done" || line.starts_with("failed at "); };
        std::string last = last_of(machine_log());
        if (!closing(last) && closing(last_of(user_log()))) last = last_of(user_log());

        std::string outcome = code == 0 ? (again ? "retried and succeeded" : "tolerated")
                                        : "exit " + std::to_string(code) + " at " + step_of(last);
        // An uninstall that cannot read the product key ends at once, logging nothing.
        const bool uninstall_refused = uninstalling_ && code == 2 && snapshot() == before;
        // Once the purge has removed the data folder (or handed what it left to the restart) the
        // run writes no more lines: the log went with it, and a failure of the finish step after
        // it says itself by the exit code alone.
        const bool after_purge = job == Job::purge && (last.empty() || last.starts_with("data folder not"));
        if ((code == 1 || code == 2) && !uninstall_refused && !after_purge) {
            EXPECT_TRUE(last.starts_with("failed at ")) << last;
            // Registry calls report their code as an HRESULT.
            const std::uint32_t error = hit.value("error", 0u);
            char hresult[16];
            std::snprintf(hresult, sizeof hresult, "(0x%08X)", 0x80070000u | error);
            EXPECT_TRUE(last.find("(os error " + std::to_string(error) + ")") != std::string::npos ||
                        last.find(hresult) != std::string::npos)
                << "the last line does not name the error: " << last;
        }

        if (uninstalling_) {
            if (code == 4) {
                // The setup mutex could not be made: the run refused before it changed anything.
                EXPECT_TRUE(snapshot() == before) << differences(before, snapshot());
                return outcome;
            }
            const std::string again = arguments(job) + " /dir \"" + std::string(install_dir) + "\"";
            if (code != 0) {
                EXPECT_EQ(code, 2u);
                if (job == Job::uninstall) {
                    EXPECT_EQ(fs::read_file(settings).value_or(""), settings_text) << "the settings were lost";
                }
                EXPECT_EQ(run(again, user(true)), 0u) << "a second uninstall";
            } else if (job == Job::purge) {
                // The purge takes the log with the data folder, or says what it hands to the restart.
                EXPECT_TRUE(last.empty() || last == "done" || last.starts_with("data folder not")) << last;
            } else {
                EXPECT_EQ(last, "done");
            }
            if (job == Job::purge && handed_to_restart()) outcome += ", " + install_over_handed_data();
            EXPECT_TRUE(machine::restart().ok());
            if (code == 0 && !(snapshot() == whole)) {
                // A removal the sequence tolerates (the shortcut, a start-with-Windows value) leaves
                // that item, and nothing else; one more uninstall removes it.
                const Snapshot left = snapshot();
                EXPECT_TRUE(without_tolerated(left) == without_tolerated(whole))
                    << "success reported, but more than the shortcut and start-with-Windows values is left:\n"
                    << differences(whole, left);
                EXPECT_EQ(run(again, user(true)), 0u);
                EXPECT_TRUE(machine::restart().ok());
                outcome += ", completed by a second uninstall";
            }
            const Snapshot after = snapshot();
            EXPECT_TRUE(after == whole) << "the product is not gone as after a clean uninstall (exit " << code << ", "
                                        << last << "):\n"
                                        << differences(whole, after);
            return outcome;
        }

        // A run that could not put the previous version back leaves the finish task to finish it;
        // a task that a whole run could not delete finds nothing to finish and deletes itself.
        const bool left_to_finish = task_registered();
        if (way_back_) check_way_back(code, left_to_finish);
        if (left_to_finish) restart_and_finish();
        const Snapshot after = snapshot();
        // A shortcut that could not be written is logged and the install goes on without it.
        const auto log_lines = messages(machine_log());
        const auto logged = [&](std::string_view start) {
            return std::any_of(log_lines.begin(), log_lines.end(),
                               [&](const std::string& line) { return line.starts_with(start); });
        };
        // A finish task runs as the system, whose run leaves the shortcut to the user's sign-in.
        const bool no_shortcut = logged("shortcut not written: ") || logged("run as SYSTEM: the shortcut");
        Snapshot whole_here = whole;
        if (no_shortcut && !after.files.count(lower(shortcut))) whole_here.files.erase(lower(shortcut));
        // So is a start-with-Windows value that could not be brought in line with the settings.
        // A settings file that cannot be opened reads as the defaults, which the value then follows.
        const bool no_run_value = logged("run value not written: ") ||
            (code == 0 && lower(hit.value("subject", "")) == lower(settings) && hit.value("op", "") == "create");
        if (no_run_value) whole_here.registry = after.registry;
        const bool is_whole = after == whole_here, is_before = after == before;
        EXPECT_TRUE(is_whole || is_before) << "neither the previous state nor the new version (exit " << code << ", "
                                           << last << "):\nagainst the previous state\n"
                                           << differences(before, after) << "against the new version\n"
                                           << differences(whole, after);
        if (code == 0) {
            EXPECT_TRUE(is_whole) << "success reported, but the new version is not whole";
            EXPECT_EQ(last, "done");
            if (no_shortcut) return outcome + " (no shortcut)";
            if (no_run_value) return outcome + " (start-with-Windows value not from the settings)";
            if (left_to_finish) return outcome + " (the finish task cleared itself)";
        } else if (left_to_finish && code == 1) {
            // A rollback whose clean-up could not delete the task: it finds no run to finish.
            EXPECT_TRUE(is_before) << "rolled back, but the finish task left another state";
            return outcome + " (the finish task cleared itself)";
        } else if (left_to_finish) {
            EXPECT_TRUE(is_whole) << "the finish task did not complete the run";
            return outcome + ", finished by the task";
        } else {
            EXPECT_TRUE(is_before) << "failure reported, but the new version is in place: " << last;
        }
        return outcome;
    }

    // A failure on the way back: the first failure's step failed all the same; "rolled back" (exit 1)
    // says nothing is left to put back, and anything else (exit 2) says what stays and keeps the
    // resume record and the finish task, which finish the run after the restart.
    void check_way_back(std::uint32_t code, bool left_to_finish) {
        bool incomplete = false;
        for (const std::string& log : {machine_log(), user_log()})
            for (const auto& line : messages(log)) incomplete = incomplete || line.starts_with(rollback_incomplete);
        EXPECT_TRUE(code == 1 || code == 2) << "the step of the first failure did not fail";
        if (code == 1) {
            EXPECT_FALSE(incomplete) << "rolled back, but the log says the rollback did not complete";
        } else {
            EXPECT_TRUE(incomplete) << "exit " << code << " without \"" << rollback_incomplete << "\"";
            EXPECT_TRUE(left_to_finish) << "the rollback did not complete, but the finish task is gone";
            EXPECT_TRUE(fs::exists(std::string(resume_dir) + "\\install.json"))
                << "the rollback did not complete, but the resume record is gone";
        }
    }

    // Whether a purge handed anything of the data folder to the restart; every name left there must
    // be on the list itself (a folder's entry deletes only an empty folder).
    bool handed_to_restart() {
        namespace stdfs = std::filesystem;
        const auto pending = restart_list();
        const std::string host = *machine::root() + "/drives/c/ProgramData/Ferntracker";
        if (!stdfs::exists(host)) return false;
        EXPECT_TRUE(pending.count(lower(product_data))) << "the data folder stays, not handed to the restart";
        std::error_code ec;
        for (auto it = stdfs::recursive_directory_iterator(host, ec); it != stdfs::recursive_directory_iterator();
             it.increment(ec)) {
            std::string rel = it->path().string().substr(host.size());
            for (char& c : rel)
                if (c == '/') c = '\\';
            EXPECT_TRUE(pending.count(lower(std::string(product_data) + rel)))
                << "left in the data folder, not handed to the restart: " << rel;
        }
        return true;
    }

    // An install before the restart that a purge's hand-over waits for: nothing of what the install
    // makes in the data folder stays on the list. Then the product goes again, purged.
    std::string install_over_handed_data() {
        EXPECT_EQ(run("/silent", user(true)), 0u) << "the install after the purge";
        for (const auto& path : restart_list())
            EXPECT_FALSE(path == lower(product_data) || path.starts_with(lower(product_data) + "\\"))
                << "the install left on the restart list: " << path;
        EXPECT_EQ(run(arguments(Job::purge), user(true)), 0u) << "the purge after that install";
        return "handed to the restart, an install before it kept";
    }

    // The step a last log line names, or the line itself when it names none.
    static std::string step_of(const std::string& last) {
        if (!last.starts_with("failed at ")) return "\"" + last + "\"";
        return last.substr(10, last.find_first_of(" :", 10) - 10);
    }

    std::string new_notices;
    std::string hit_text;
    std::vector<nlohmann::json> last_hits;
    // The uninstall's checks compare what a failed install leaves by design too.
    bool uninstalling_ = false;
    // Runs with a second failure, on the way back of the first.
    bool way_back_ = false;
    Snapshot whole;
};

class ErrorLoop : public ErrorLoopMachine, public ::testing::WithParamInterface<Slice> {};

TEST_P(ErrorLoop, EveryCall) {
    const Slice& slice = GetParam();
    // The purge makes the plain uninstall's calls until it removes the data folder, whose failures
    // the uninstall's cases take: it takes the calls from where the two runs part.
    std::size_t from = 0;
    const std::vector<Call> plain = slice.job == Job::purge ? trace(Job::uninstall) : std::vector<Call>{};
    const std::vector<Call> calls = trace(slice.job);
    ASSERT_FALSE(calls.empty());
    while (from < plain.size() && from < calls.size() && plain[from].op == calls[from].op &&
           plain[from].subject == calls[from].subject)
        ++from;
    // The calls this build takes, dealt out to the parts in turn.
    std::vector<std::size_t> chosen;
    std::size_t log_calls = 0, other_calls = 0, taken = 0;
    const std::size_t stride = sampled ? slice.stride : 1, log_stride = sampled ? slice.log_stride : 1;
    for (std::size_t i = from; i < calls.size(); ++i) {
        const bool counted = is_log_call(calls, i) ? log_calls++ % log_stride == 0 : other_calls++ % stride == 0;
        bool picked = false;
        for (const auto& [op, end] : slice.picks)
            picked = picked || (calls[i].op == op && lower(calls[i].subject).ends_with(end));
        if (!(slice.picks.empty() ? counted : picked)) continue;
        if (taken++ % slice.parts == slice.part) chosen.push_back(i);
    }
    if (!slice.picks.empty()) {
        EXPECT_FALSE(chosen.empty()) << "none of the calls the case names";
    }
    std::map<std::string, int> outcomes;
    for (std::size_t k = 0; k < chosen.size() && !HasFailure(); ++k) {
        const Call& call = calls[chosen[k]];
        const std::string outcome = inject(slice.job, call);
        ++outcomes[outcome];
        std::cout << "[ outcome  ] " << slice.name << " " << call.n << " " << hit_text << ": " << outcome << "\n";
    }
    std::cout << "[ summary  ] " << slice.name << ": " << calls.size() << " calls (" << log_calls << " of the log)";
    for (const auto& [outcome, count] : outcomes) std::cout << "; " << outcome << " " << count;
    std::cout << std::endl;
}

// Parts sized so that each costs about the same. In the sample the update (whose rollback has the
// most to put back) and the uninstall take every thirty-second call of their own; the fresh install,
// the repair and the downgrade, which share most of the update's calls, every ninety-sixth.
std::vector<Slice> job_slices() {
    struct Job_ {
        const char* name;
        Job job;
        std::size_t parts;
        std::size_t stride;
    };
    static const Job_ jobs[] = {{"Update", Job::update, 8, 32}, {"Uninstall", Job::uninstall, 4, 32},
                                {"Purge", Job::purge, 1, 32},   {"Fresh", Job::fresh, 6, 96},
                                {"Repair", Job::repair, 8, 96}, {"Downgrade", Job::downgrade, 8, 96}};
    std::vector<Slice> slices;
    for (const Job_& job : jobs) {
        const std::size_t parts = sampled ? 1 : job.parts;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::string name = std::string(job.name) + (parts > 1 ? std::to_string(part + 1) : "");
            slices.push_back(Slice{name, job.job, part, parts, job.stride, 256});
        }
    }
    return slices;
}
INSTANTIATE_TEST_SUITE_P(Jobs, ErrorLoop, ::testing::ValuesIn(job_slices()),
                         [](const ::testing::TestParamInfo<Slice>& info) { return info.param.name; });

// Calls that once left the machine wrong, in every build: a resume set-up that failed half-way
// left its copy, record and task document; a failure of the registry step kept the new entries
// among the previous version's files, and the new service's running image could not be put back;
// the staging folder that the final clean-up could not remove stayed; a finish task that the end
// of a whole run could not delete lost the copy it runs; a failed shortcut save left a broken one;
// a fresh install's rollback kept the shortcut it had made.
INSTANTIATE_TEST_SUITE_P(Regressions, ErrorLoop,
                         ::testing::Values(Slice{"UpdateCalls",
                                                 Job::update,
                                                 0,
                                                 1,
                                                 1,
                                                 1,
                                                 {{"write", "resume\\ferntracker-setup.exe.part"},
                                                  {"rename", "resume\\install.json.part"},
                                                  {"reg.set", "\\installdir"},
                                                  {"reg.set", "\\urlinfoabout"},
                                                  {"rmdir", "\\.new"},
                                                  {"exec", "schtasks.exe"},
                                                  {"write", "ferntracker.lnk.part"}}},
                                           Slice{"FreshCalls", Job::fresh, 0, 1, 1, 1, {{"reg.set", "\\displayname"}}}),
                         [](const ::testing::TestParamInfo<Slice>& info) { return std::string(info.param.name); });

// The way back: for an update and a fresh install, a first failure in each step that rolls back
// (the registry entries of the finish step, the Explorer registration of the menu step, the
// service's start, the move of the files into place, whose file another program holds: every try
// fails), and with it a second failure at each call its rollback makes after it. Each run must
// end as above: "rolled back" (exit 1) only with the state before exactly; otherwise exit 2 with
// "the rollback did not complete: ...", the resume record and the finish task kept, and after the
// restart the task's runs leave the state before or the new version whole, never a mix and never
// a file aside that no run takes back.
//
// The first failures go from the latest step to the earliest: the finish step's rollback makes
// every call of the rollback of the steps before it (the service's stop, the files put back, the
// service and the registration made again), with the running service's and the new shortcut's
// state, so the earlier steps add only the calls their own rollback makes (the copy's undo of a
// move half-done). A call alike one taken already is failed once: the same kind of call on the
// same subject at the same place of the way back (another payload file's in the same loop counts as
// the same), and any call of the setup log, whose calls are the same for every line.
struct FirstFailure {
    const char* step;  // the step it fails, as its label names it
    const char* op;
    const char* subject;  // a part of its subject (lowercase)
    bool last;  // the last such call of the traced run, else the first
    bool lasting;  // each try of it fails: a file another program holds
};
constexpr FirstFailure first_failures[] = {
    {"setup.step.finish.label", "reg.set", "\\uninstall\\ferntracker\\", true, false},
    {"setup.step.menu.label", "exec", "\\ferntracker.exe", false, false},
    {"setup.step.start.label", "exec", "\\ferntrackerdaemon.exe", true, false},
    {"setup.step.copy.label", "rename", "\\.new\\", true, true},
};

struct WayBackSlice {
    std::string name;
    Job job;
    std::size_t part;
    std::size_t parts;
};
void PrintTo(const WayBackSlice& slice, std::ostream* out) { *out << slice.name; }

class WayBack : public ErrorLoopMachine, public ::testing::WithParamInterface<WayBackSlice> {
protected:
    // A subject with its numbers (a process id in an aside name) left out.
    static std::string without_numbers(const std::string& subject) {
        std::string out;
        for (char c : subject)
            if (c < '0' || c > '9') out += c;
            else if (out.empty() || out.back() != '#') out += '#';
        return out;
    }
    // A call as the way back counts its likes: the payload file it names masked (a program started
    // is no file acted on), and the log's calls by their kind alone.
    static std::string likeness(const std::vector<Call>& calls, std::size_t i, std::map<std::string, int>& seen) {
        const Call& call = calls[i];
        if (is_log_call(calls, i)) return "log " + call.op + " " + call.call + " " + lower(call.subject);
        std::string subject = lower(call.subject);
        if (call.op != "exec")
            for (const auto& name : seven) {
                const std::string file = lower(name);
                const std::size_t at = subject.find("\\" + file);
                const std::size_t end = at + 1 + file.size();
                if (at != std::string::npos && (end == subject.size() || subject[end] == '.' || subject[end] == '\\'))
                    subject.replace(at + 1, file.size(), "<file>");
            }
        subject = without_numbers(subject);
        // The same subject again in one way back (a service installed, then started) is another call.
        const int again = seen[call.op + " " + lower(call.subject)]++;
        return call.op + " " + call.call + " " + subject + " #" + std::to_string(again);
    }
};

TEST_P(WayBack, EveryCallOfTheRollback) {
    const WayBackSlice& slice = GetParam();
    const std::vector<Call> calls = trace(slice.job);
    ASSERT_FALSE(calls.empty());
    struct Case {
        nlohmann::json first;
        std::string first_subject;
        Call second;
        std::string where;
    };
    std::vector<Case> cases;
    std::set<std::string> taken;
    for (const FirstFailure& first : first_failures) {
        const Call* pick = nullptr;
        for (const Call& call : calls)
            if (call.op == first.op && lower(call.subject).find(first.subject) != std::string::npos &&
                (first.last || !pick))
                pick = &call;
        ASSERT_NE(pick, nullptr) << "no call of the step " << first.step;
        nlohmann::json rule = fail_call(pick->n);
        if (first.lasting) rule["lasting"] = true;
        // The way back's calls: the run with the first failure alone, traced, and held to the checks.
        const std::size_t journal_from = machine::read_journal()->size();
        const std::string outcome = inject(slice.job, {{{"op", "any"}, {"match", run_image}, {"trace", true}}, rule},
                                           "first failure " + call_text(*pick));
        std::cout << "[ first    ] " << slice.name << " " << pick->n << " " << hit_text << ": " << outcome << std::endl;
        ASSERT_NE(outcome.find(std::string(" at ") + first.step), std::string::npos)
            << "the first failure did not fail its step: " << outcome;
        const auto journal = *machine::read_journal();
        std::vector<Call> back;
        for (std::size_t i = journal_from; i < journal.size(); ++i)
            if (journal[i].value("kind", "") == "fallible" && journal[i]["n"].get<std::uint64_t>() > pick->n)
                back.push_back({journal[i]["n"].get<std::uint64_t>(), journal[i]["op"], journal[i]["call"],
                                journal[i]["subject"]});
        std::map<std::string, int> seen;
        std::size_t new_calls = 0;
        for (std::size_t i = 0; i < back.size(); ++i)
            if (taken.insert(likeness(back, i, seen)).second) {
                cases.push_back({rule, pick->subject, back[i],
                                 "first failure " + call_text(*pick) + ", then " + call_text(back[i])});
                ++new_calls;
            }
        std::cout << "[ way back ] " << slice.name << " " << first.step << ": " << back.size() << " calls, "
                  << new_calls << " of their own" << std::endl;
    }

    // Every case, dealt out to the parts; under a sanitizer every thirty-second, so that the sample
    // still meets the rollback of each step the traces give while the suite fits its time.
    const std::size_t stride = sampled ? 32 : 1;
    std::map<std::string, int> outcomes;
    way_back_ = true;
    for (std::size_t k = slice.part * stride; k < cases.size() && !HasFailure(); k += slice.parts * stride) {
        const Case& c = cases[k];
        const std::string outcome = inject(slice.job, {c.first, fail_call(c.second.n)}, c.where);
        ++outcomes[outcome];
        // The run made the calls of its trace: each failure hit the call it was meant for.
        if (last_hits.size() == 2) {
            EXPECT_EQ(without_numbers(last_hits[0].value("subject", "")), without_numbers(c.first_subject));
            EXPECT_EQ(without_numbers(last_hits[1].value("subject", "")), without_numbers(c.second.subject));
        }
        std::cout << "[ outcome  ] " << slice.name << " " << hit_text << ": " << outcome << "\n";
    }
    std::cout << "[ summary  ] " << slice.name << ": " << cases.size() << " cases";
    for (const auto& [outcome, count] : outcomes) std::cout << "; " << outcome << " " << count;
    std::cout << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Jobs, WayBack,
                         ::testing::ValuesIn(std::vector<WayBackSlice>{{"Update", Job::update, 0, 1},
                                                                       {"Fresh", Job::fresh, 0, 1}}),
                         [](const ::testing::TestParamInfo<WayBackSlice>& info) { return info.param.name; });

// The power cut at every change of an uninstall, with and without purge: after the restart the
// product is whole, gone or partly removed (a failed uninstall puts nothing back), and one more
// uninstall, given the folder since the product key may be gone, leaves the machine as a clean
// uninstall does. Without purge the user's settings survive every cut.
struct UninstallCuts {
    const char* name;
    bool purge;
    std::uint64_t first;
    std::uint64_t last;  // 0: until a run is no longer cut
};
void PrintTo(const UninstallCuts& cuts, std::ostream* out) { *out << cuts.name; }

class UninstallPowerCut : public ErrorLoopMachine, public ::testing::WithParamInterface<UninstallCuts> {};

TEST_P(UninstallPowerCut, EveryChange) {
    const UninstallCuts& cuts = GetParam();
    const std::string arguments = std::string("/silent /uninstall") + (cuts.purge ? " /purge" : "");
    const std::string again = arguments + " /dir \"" + std::string(install_dir) + "\"";
    uninstalling_ = true;
    prepare(Job::uninstall);
    ASSERT_EQ(run(arguments, user(true)), 0u);
    ASSERT_TRUE(machine::restart().ok());
    const Snapshot gone = snapshot();

    // Every change, every thirty-second under a sanitizer (each cut costs an install and two
    // uninstalls and two restarts).
    const std::uint64_t power_cut_stride = sampled ? 32 : 1;
    const std::uint64_t first =
        cuts.first + (power_cut_stride - (cuts.first - 1) % power_cut_stride) % power_cut_stride;
    const std::uint64_t end = cuts.last == 0 ? 2000 : cuts.last;
    std::map<std::string, int> outcomes;
    bool reached_end = false;
    for (std::uint64_t n = first; n <= end && !HasFailure(); n += power_cut_stride) {
        SCOPED_TRACE("cut at change " + std::to_string(n));
        prepare(Job::uninstall);
        if (HasFailure()) return;
        ASSERT_TRUE(machine::add_fault({{"op", "power-cut"}, {"match", run_image}, {"at", n}}).ok());
        const std::uint32_t code = run(arguments, user(true));
        clear_faults();
        ASSERT_TRUE(machine::restart().ok());
        if (code == 0) {
            EXPECT_TRUE(snapshot() == gone) << differences(gone, snapshot());
            reached_end = true;
            std::cout << "[ summary  ] " << cuts.name << ": the run went through uncut at change " << n;
            break;
        }
        const std::string state = installed_whole() ? "whole"
            : fs::exists(install_dir) || version()  ? "partly removed"
                                                    : "gone";
        ++outcomes[state];
        if (!cuts.purge) {
            EXPECT_EQ(fs::read_file(settings).value_or(""), settings_text) << "the settings were lost";
        }
        EXPECT_EQ(run(again, user(true)), 0u) << "the uninstall after the restart";
        ASSERT_TRUE(machine::restart().ok());
        const Snapshot after = snapshot();
        EXPECT_TRUE(after == gone) << "not as after a clean uninstall:\n" << differences(gone, after);
    }
    if (!reached_end) std::cout << "[ summary  ] " << cuts.name;
    for (const auto& [state, count] : outcomes) std::cout << "; " << state << " after the restart " << count;
    std::cout << std::endl;
    if (cuts.last == 0 && !HasFailure()) {
        EXPECT_TRUE(reached_end) << "no run went through uncut";
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, UninstallPowerCut,
                         ::testing::Values(UninstallCuts{"Keep1", false, 1, 20}, UninstallCuts{"Keep2", false, 21, 0},
                                           UninstallCuts{"Purge1", true, 1, 20}, UninstallCuts{"Purge2", true, 21, 0}),
                         [](const ::testing::TestParamInfo<UninstallCuts>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ft::e2e
