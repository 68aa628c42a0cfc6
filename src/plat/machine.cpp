#include "plat/machine.h"

#include "plat/fs_state.h"
#include "plat/internal.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/token.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <cctype>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

namespace ft::plat_internal {

std::uint32_t win32_from_errno(int err) {
    switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case EBUSY:
    case ETXTBSY: return 32;
    case EEXIST: return 183;
    case EINVAL: return 87;
    case EPIPE: return 232;
    case ENOSPC:
    case EDQUOT: return 112;
    case ENAMETOOLONG: return 206;
    case ENOTEMPTY: return 145;
    default: return 1;
    }
}

Error errno_error(std::string_view call, int err) { return Error::win32(call, win32_from_errno(err)); }

FileLock& FileLock::operator=(FileLock&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock
}

Result<FileLock> FileLock::take(const std::string& path, bool exclusive) {
    FileLock lock;
    lock.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock.fd_ < 0) return errno_error("flock", errno).context("locking " + path);
    while (::flock(lock.fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) return errno_error("flock", errno).context("locking " + path);
    }
    return lock;
}

namespace {

// What the checks need of /proc/<pid>/stat: the state letter (field 3) and the start time in
// clock ticks since boot (field 22). Read once per check: the file is rendered by the kernel on
// every read, and the machine's tables ask after every entry's process on every change.
struct HostProcessStat {
    char state = 0;
    std::uint64_t start_ticks = 0;
};

std::optional<HostProcessStat> read_process_stat(std::uint32_t pid) {
    auto stat = read_host_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    const std::string& s = *stat;
    // The command name in parentheses may hold spaces and parentheses: the fields start after the last.
    auto close = s.rfind(')');
    if (close == std::string::npos || close + 2 >= s.size()) return std::nullopt;
    HostProcessStat out;
    out.state = s[close + 2];
    std::size_t pos = close + 2;
    int field = 3;
    while (field < 22 && pos < s.size()) {
        pos = s.find(' ', pos);
        if (pos == std::string::npos) return out;
        ++pos;
        ++field;
    }
    out.start_ticks = std::strtoull(s.c_str() + pos, nullptr, 10);
    return out;
}

}  // namespace

std::uint32_t own_pid() {
    // Asked for at every entry of every table a change goes through: a call each time would be
    // most of the machine's system calls. A fork makes a new process under the same code, so the
    // child forgets the parent's.
    static std::atomic<std::uint32_t> cached{0};
    static std::once_flag hooked;
    std::call_once(hooked, [] { ::pthread_atfork(nullptr, nullptr, [] { cached.store(0); }); });
    std::uint32_t pid = cached.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = static_cast<std::uint32_t>(::getpid());
        cached.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

std::uint64_t process_start_ticks(std::uint32_t pid) {
    // A process's own start time never changes: asked for at every handle it opens, it is read
    // once (again after a fork, which makes a new process under the same code).
    static std::atomic<std::uint64_t> own_pid_seen{0}, own_start{0};
    const auto self = own_pid();
    if (pid == self && own_pid_seen.load() == self) return own_start.load();
    auto stat = read_process_stat(pid);
    const std::uint64_t start = stat ? stat->start_ticks : 0;
    if (pid == self && start != 0) {
        own_start.store(start);
        own_pid_seen.store(self);
    }
    return start;
}

bool process_alive(std::uint32_t pid, std::uint64_t start_ticks) {
    if (pid == 0) return false;
    // The caller itself is running: most entries of the tables it changes are its own.
    if (pid == own_pid()) return start_ticks == 0 || start_ticks == process_start_ticks(pid);
    auto stat = read_process_stat(pid);
    if (!stat) return false;
    if (stat->state == 'Z' || stat->state == 'X' || stat->state == 'x') return false;
    return start_ticks == 0 || stat->start_ticks == start_ticks;
}

int write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

namespace {

// Writes `bytes` beside `path` and renames the new file over it; returns the new file, still open.
Result<int> replace_host_file(const std::string& path, std::string_view bytes) {
    std::string tmp = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno_error("open", errno).context("writing " + path);
    if (int e = write_all(fd, bytes)) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return errno_error("write", e).context("writing " + path);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return errno_error("rename", e).context("writing " + path);
    }
    return fd;
}

Result<std::string> read_host_fd(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error("read", errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

Status write_host_file(const std::string& path, std::string_view bytes) {
    ::close(TRY(replace_host_file(path, bytes)));
    return success();
}

Result<std::string> read_host_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_error("open", errno);
    auto out = read_host_fd(fd);
    ::close(fd);
    return out;
}

std::string current_image() {
    const char* v = std::getenv("FT_IMAGE");
    return v ? std::string(v) : std::string();
}

bool glob_match(std::string_view pattern, std::string_view text) {
    std::string p = text::ascii_lower(pattern), t = text::ascii_lower(text);
    std::size_t pi = 0, ti = 0, star = std::string::npos, mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ti;
        } else if (star != std::string::npos) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

namespace {

bool invalid_name_char(char c) { return (static_cast<unsigned char>(c) < 32) || std::strchr("<>:\"|?*", c) != nullptr; }

// The entry of `dir` whose name equals `name` ignoring case, or `name` itself.
std::string find_entry(const std::string& dir, const std::string& name, bool& found) {
    struct stat st;
    found = false;
    if (::lstat((dir + "/" + name).c_str(), &st) == 0) {
        found = true;
        return name;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return name;
    std::string folded = text::fold_name(name);
    std::string match = name;
    while (dirent* e = ::readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        if (text::fold_name(n) == folded) {
            match = std::string(n);
            found = true;
            break;
        }
    }
    ::closedir(d);
    return match;
}

}  // namespace

Result<HostPath> resolve(std::string_view call, std::string_view windows_path) {
    auto root = TRY(machine::root());
    std::string p(windows_path);
    for (char& c : p)
        if (c == '/') c = '\\';
    if (p.empty()) return Error::win32(call, 3);

    bool verbatim = false;
    std::string drive, server, share, rest;
    auto take_drive = [&](std::string_view s) -> bool {
        if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
            drive = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(s[0]))));
            rest = std::string(s.substr(2));
            return true;
        }
        return false;
    };
    if (p.rfind("\\\\?\\", 0) == 0 || p.rfind("\\\\.\\", 0) == 0) {
        verbatim = p[2] == '?';
        std::string_view s = std::string_view(p).substr(4);
        if (text::starts_with_ascii_ci(s, "UNC\\")) {
            s.remove_prefix(4);
            auto a = s.find('\\');
            server = std::string(s.substr(0, a));
            s = a == std::string_view::npos ? std::string_view() : s.substr(a + 1);
            auto b = s.find('\\');
            share = std::string(s.substr(0, b));
            rest = b == std::string_view::npos ? std::string() : std::string(s.substr(b));
        } else if (!take_drive(s)) {
            return Error::win32(call, 123);
        }
    } else if (p.rfind("\\\\", 0) == 0) {
        std::string_view s = std::string_view(p).substr(2);
        auto a = s.find('\\');
        server = std::string(s.substr(0, a));
        s = a == std::string_view::npos ? std::string_view() : s.substr(a + 1);
        auto b = s.find('\\');
        share = std::string(s.substr(0, b));
        rest = b == std::string_view::npos ? std::string() : std::string(s.substr(b));
        if (server.empty() || share.empty()) return Error::win32(call, 53);
    } else if (!take_drive(p)) {
        if (p[0] == '\\') {
            drive = "C";
            rest = p;
        } else {
            // Relative to the current folder of the process.
            const char* cwd = std::getenv("FT_CWD");
            std::string base = cwd ? cwd : "C:\\";
            if (!take_drive(base)) return Error::win32(call, 3);
            rest += "\\" + p;
        }
    }

    // Components, with "." and ".." applied and, outside verbatim paths, trailing dots and blanks
    // dropped, as Windows does.
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= rest.size()) {
        auto j = rest.find('\\', i);
        if (j == std::string::npos) j = rest.size();
        std::string comp = rest.substr(i, j - i);
        i = j + 1;
        if (!verbatim) {
            while (!comp.empty() && (comp.back() == '.' || comp.back() == ' ') && comp != "." && comp != "..")
                comp.pop_back();
        }
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        for (char c : comp)
            if (invalid_name_char(c)) return Error::win32(call, 123);
        parts.push_back(std::move(comp));
    }

    HostPath out;
    std::string host;
    if (!drive.empty()) {
        out.drive = drive;
        host = root + "/drives/" + text::ascii_lower(drive);
        out.windows = drive + ":\\";
    } else {
        host = root + "/unc/" + text::ascii_lower(server) + "/" + text::ascii_lower(share);
        out.windows = "\\\\" + server + "\\" + share + "\\";
    }
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return Error::win32(call, 3);
    // A path that exists as written, the usual case, needs no look at each folder on the way:
    // every component above it is then a folder, and each is named as written.
    std::string whole = host;
    for (const auto& part : parts) whole += "/" + part;
    const bool as_written = !parts.empty() && ::stat(whole.c_str(), &st) == 0;
    // `chain`: every component so far exists and can hold the next one.
    bool chain = true;
    out.parent_exists = true;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k + 1 == parts.size()) out.parent_exists = chain;
        std::string name = parts[k];
        if (chain && !as_written) {
            bool found = false;
            name = find_entry(host, parts[k], found);
            if (!found) {
                chain = false;
            } else if (k + 1 < parts.size()) {
                struct stat s2;
                if (::stat((host + "/" + name).c_str(), &s2) != 0 || !S_ISDIR(s2.st_mode)) chain = false;
            }
        }
        host += "/" + name;
        out.windows += (k ? "\\" : "") + name;
    }
    if (!parts.empty()) out.leaf = parts.back();
    out.host = std::move(host);
    return out;
}

FileStamp stamp_of(const struct stat& st) {
    auto ns = [](const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

std::shared_ptr<const nlohmann::json> fault_rules() {
    auto r = machine::root();
    if (!r) return nullptr;
    struct stat st;
    if (::stat((*r + "/faults.json").c_str(), &st) != 0) return nullptr;
    struct Seen {
        std::string root;
        FileStamp stamp;
        std::shared_ptr<const nlohmann::json> rules;
    };
    // Process-wide and never freed: threads may outlive static destructors.
    static auto* m = new std::mutex;
    static auto* seen = new Seen;
    std::lock_guard lock(*m);
    if (seen->rules && seen->root == *r && seen->stamp == stamp_of(st)) return seen->rules;
    // Read after the file was looked at, so what is kept is never older than what names it.
    auto rules = machine::read_store("faults.json", nlohmann::json::array());
    *seen = {*r, stamp_of(st),
             std::make_shared<const nlohmann::json>(rules && rules->is_array() ? std::move(*rules)
                                                                               : nlohmann::json::array())};
    return seen->rules;
}

}  // namespace ft::plat_internal

namespace ft::machine {

using nlohmann::json;
using namespace ft::plat_internal;

Result<std::string> root() {
    const char* v = std::getenv("FT_MACHINE");
    if (!v || !*v) return Error::msg("no simulated machine: FT_MACHINE is not set");
    return std::string(v);
}

namespace {

// The stores are small documents that every call of every program reads, most of them far more
// often than any program writes them; parsing them again each time is most of what a call costs.
// So each process keeps the last document it read or wrote of each store, with the identity of
// the file it came from. A store is only ever replaced whole (written beside and renamed over), so
// a file whose identity, size and times are unchanged holds the same document. The file is kept
// open while its document is kept, so that its number cannot pass to a newer file meanwhile.
struct KeptStore {
    int fd = -1;
    FileStamp stamp;
    json doc;
};

// Process-wide and never freed: threads may outlive static destructors.
std::mutex& kept_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<std::string, KeptStore>& kept_stores() {
    static auto* kept = new std::map<std::string, KeptStore>;
    return *kept;
}

// Keeps `doc` as what the open file `fd` (which this takes) holds; `fd` is closed when it cannot be kept.
void keep_store(const std::string& path, int fd, json doc) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    std::lock_guard lock(kept_mutex());
    // Only one machine's stores are kept: a program that makes machine after machine (a test
    // program run whole) would otherwise hold every earlier machine's files open.
    const std::string_view folder = std::string_view(path).substr(0, path.rfind('/') + 1);
    for (auto it = kept_stores().begin(); it != kept_stores().end();) {
        if (std::string_view(it->first).substr(0, it->first.rfind('/') + 1) == folder) {
            ++it;
            continue;
        }
        if (it->second.fd >= 0) ::close(it->second.fd);
        it = kept_stores().erase(it);
    }
    auto& kept = kept_stores()[path];
    if (kept.fd >= 0) ::close(kept.fd);
    kept = {fd, stamp_of(st), std::move(doc)};
}

// What the store at `path` holds, read under its lock: nothing when it is not there (or cannot be
// opened), an error when it is damaged.
Result<std::optional<json>> load_store(const std::string& path, std::string_view name) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::optional<json>{};
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        std::lock_guard lock(kept_mutex());
        auto found = kept_stores().find(path);
        if (found != kept_stores().end() && found->second.stamp == stamp_of(st)) {
            ::close(fd);
            return std::optional<json>(found->second.doc);
        }
    }
    auto bytes = read_host_fd(fd);
    if (!bytes) {
        ::close(fd);
        return std::optional<json>{};
    }
    auto doc = json::parse(*bytes, nullptr, false);
    if (doc.is_discarded()) {
        ::close(fd);
        return Error::msg("the machine's " + std::string(name) + " is damaged");
    }
    keep_store(path, fd, doc);
    return std::optional<json>(std::move(doc));
}

}  // namespace

Result<json> read_store(std::string_view name, const json& empty) {
    auto r = TRY(root());
    std::string path = r + "/" + std::string(name);
    auto lock = TRY(FileLock::take(path + ".lock", false));
    auto doc = TRY(load_store(path, name));
    return doc ? std::move(*doc) : empty;
}

Status update_store(std::string_view name, const json& empty, const std::function<bool(json&)>& change) {
    auto r = TRY(root());
    std::string path = r + "/" + std::string(name);
    auto lock = TRY(FileLock::take(path + ".lock", true));
    json doc = TRY(load_store(path, name)).value_or(empty);
    if (!change(doc)) return success();
    // Kept through the file just written (looked at after its rename, which changes its times).
    const int fd = TRY(replace_host_file(path, doc.dump(1, ' ', false, json::error_handler_t::replace)));
    keep_store(path, fd, std::move(doc));
    return success();
}

Result<json> settings() { return read_store("machine.json"); }

Status update_settings(const std::function<void(json&)>& change) {
    return update_store("machine.json", json::object(), [&](json& j) {
        change(j);
        return true;
    });
}

Result<std::vector<User>> users() {
    auto s = TRY(settings());
    std::vector<User> out;
    for (auto& u : s.value("users", json::array())) out.push_back({u.value("name", ""), u.value("sid", "")});
    return out;
}

Result<User> user_by_name(std::string_view name) {
    for (auto& u : TRY(users()))
        if (text::iequals_ascii(u.name, name)) return u;
    return Error::msg("the machine has no user " + std::string(name));
}

std::vector<std::pair<std::string, std::string>> user_environment(std::string_view sid) {
    std::string profile, name;
    if (sid == "S-1-5-18") {
        profile = "C:\\Windows\\system32\\config\\systemprofile";
        name = "SYSTEM";
    } else if (auto all = users()) {
        for (auto& u : *all)
            if (u.sid == sid) {
                profile = "C:\\Users\\" + u.name;
                name = u.name;
            }
    }
    if (profile.empty()) {
        profile = "C:\\Users\\Default";
        name = "Default";
    }
    return {
        {"ProgramData", "C:\\ProgramData"},
        {"SystemRoot", "C:\\Windows"},
        {"windir", "C:\\Windows"},
        {"ProgramFiles", "C:\\Program Files"},
        {"USERPROFILE", profile},
        {"USERNAME", name},
        {"APPDATA", profile + "\\AppData\\Roaming"},
        {"LOCALAPPDATA", profile + "\\AppData\\Local"},
        {"TEMP", profile + "\\AppData\\Local\\Temp"},
        {"TMP", profile + "\\AppData\\Local\\Temp"},
    };
}

std::vector<std::string> program_environment(std::string_view sid, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    auto set = [&](const std::string& entry) {
        auto eq = entry.find('=');
        std::string_view name = std::string_view(entry).substr(0, eq);
        for (auto& e : env) {
            auto eq2 = e.find('=');
            if (text::iequals_ascii(std::string_view(e).substr(0, eq2), name)) {
                e = entry;
                return;
            }
        }
        env.push_back(entry);
    };
    for (char** e = environ; e && *e; ++e) env.push_back(*e);
    for (auto& [name, value] : user_environment(sid)) set(name + "=" + value);
    for (auto& entry : extra) set(entry);
    return env;
}

void journal(std::string_view kind, json fields) {
    auto r = root();
    if (!r) return;
    json line = json::object();
    line["pid"] = ::getpid();
    line["kind"] = kind;
    for (auto& [k, v] : fields.items()) line[k] = v;
    std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::string path = *r + "/journal.jsonl";
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    ::flock(fd, LOCK_EX);
    ssize_t n = ::write(fd, text.data(), text.size());
    (void)n;
    ::close(fd);
}

Result<std::vector<json>> read_journal() {
    auto r = TRY(root());
    std::vector<json> out;
    auto bytes = read_host_file(r + "/journal.jsonl");
    if (!bytes) return out;
    std::size_t i = 0;
    while (i < bytes->size()) {
        auto j = bytes->find('\n', i);
        if (j == std::string::npos) j = bytes->size();
        auto line = json::parse(bytes->substr(i, j - i), nullptr, false);
        if (!line.is_discarded()) out.push_back(std::move(line));
        i = j + 1;
    }
    return out;
}

Status add_fault(json rule) {
    return update_store("faults.json", json::array(), [&](json& j) {
        if (!j.is_array()) j = json::array();
        j.push_back(std::move(rule));
        return true;
    });
}

namespace {

// A fallible call of this process, as "any" rules count them.
struct FallibleCall {
    std::uint64_t n = 0;
    std::string_view call;
};

// What the rules do to one call.
struct RuleOutcome {
    std::optional<json> hit;  // the rule that hit it
    bool changed = false;  // the rules took a count (a use, a hit, a try again)
    bool traced = false;  // a tracing rule lists the call
    bool repeat = false;  // the call tries a lasting hit's call again: it is not a call of its own
};

// Applies the rules to one call: the first rule of `op` that matches the subject and still has
// uses, or the "any" rule whose N-th call `fallible` is (or whose lasting hit it tries again);
// counts the use, or records the hit in the "any" rule. Tracing rules journal the call when
// `journal_calls`, unless it tries a lasting hit again.
RuleOutcome apply_rules(json& rules, std::string_view op, std::string_view subject,
                        const std::function<bool(const json&)>& extra, const std::optional<FallibleCall>& fallible,
                        bool journal_calls) {
    RuleOutcome out;
    if (!rules.is_array()) return out;
    for (const auto& rule : rules)
        if (rule.value("trace", false) && fallible && glob_match(rule.value("match", "*"), current_image()))
            out.traced = true;
    for (auto& rule : rules) {
        if (rule.value("trace", false)) continue;
        if (rule.contains("nth")) {
            if (!fallible) continue;
            // A later call on the same subject after the failure: the caller tried again, which a
            // lasting rule fails too, as a hold by another program would.
            if (rule.contains("hit")) {
                json& hit_call = rule["hit"];
                if (hit_call.value("pid", 0) != ::getpid() || hit_call.value("op", "") != op ||
                    hit_call.value("subject", "") != subject)
                    continue;
                hit_call["again"] = hit_call.value("again", 0) + 1;
                out.changed = true;
                if (!rule.value("lasting", false)) continue;
                out.hit = rule;
                out.repeat = true;
                break;
            }
            if (rule.value("nth", std::uint64_t{0}) != fallible->n) continue;
            if (!glob_match(rule.value("match", "*"), current_image())) continue;
            const std::uint32_t error =
                rule.contains("error") ? rule["error"].get<std::uint32_t>() : default_fault_error(op);
            rule["error"] = error;
            rule["hit"] = {{"op", std::string(op)},
                           {"subject", std::string(subject)},
                           {"call", std::string(fallible->call)},
                           {"n", fallible->n},
                           {"error", error},
                           {"pid", ::getpid()}};
            out.hit = rule;
            out.changed = true;
            break;
        }
        if (rule.value("op", "") != op) continue;
        if (!glob_match(rule.value("match", "*"), subject)) continue;
        if (extra && !extra(rule)) continue;
        if (rule.contains("times")) {
            int left = rule["times"].get<int>();
            if (left == 0) continue;
            if (left > 0) rule["times"] = left - 1;
        }
        out.hit = rule;
        out.changed = true;
        break;
    }
    if (out.traced && journal_calls && !out.repeat)
        journal("fallible",
                {{"n", fallible->n},
                 {"op", std::string(op)},
                 {"subject", std::string(subject)},
                 {"call", std::string(fallible->call)}});
    return out;
}

// The rule that acts on this call, if any, with its use counted in faults.json. Most calls meet
// no rule: they are told so from the rules as last read, without the lock.
std::optional<json> take_rule(std::string_view op, std::string_view subject,
                              const std::function<bool(const json&)>& extra = {},
                              std::optional<FallibleCall> fallible = std::nullopt) {
    const auto seen = plat_internal::fault_rules();
    if (!seen) return std::nullopt;
    json trial = *seen;
    const RuleOutcome would = apply_rules(trial, op, subject, extra, fallible, false);
    if (!would.hit && !would.changed && !would.traced) return std::nullopt;
    // Decided again under the lock: another program may have taken the rule's last use meanwhile.
    std::optional<json> hit;
    (void)update_store("faults.json", json::array(), [&](json& rules) {
        RuleOutcome outcome = apply_rules(rules, op, subject, extra, fallible, true);
        hit = std::move(outcome.hit);
        return outcome.changed;
    });
    return hit;
}

std::atomic<std::uint64_t> g_changes{0};
std::atomic<std::uint64_t> g_fallible_calls{0};

std::optional<std::uint64_t> power_cut_at() {
    static const std::optional<std::uint64_t> from_env = []() -> std::optional<std::uint64_t> {
        const char* v = std::getenv("FT_POWER_CUT");
        if (!v || !*v) return std::nullopt;
        return std::strtoull(v, nullptr, 10);
    }();
    if (from_env) return from_env;
    const auto rules = plat_internal::fault_rules();
    if (!rules) return std::nullopt;
    std::string image = current_image();
    for (auto& rule : *rules) {
        if (rule.value("op", "") != "power-cut") continue;
        if (!glob_match(rule.value("match", "*"), image)) continue;
        return rule.value("at", std::uint64_t{0});
    }
    return std::nullopt;
}

}  // namespace

namespace {

std::string pause_file(const std::string& root, std::string_view name, std::string_view suffix) {
    std::string safe;
    for (char c : name) safe += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return root + "/pauses/" + safe + std::string(suffix);
}

bool host_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Stops here until the pause is released: "<name>.at" tells who waits where, "<name>.go" lets it on.
void pause_at(std::string_view name, std::string_view op, std::string_view subject) {
    auto r = root();
    if (!r) return;
    (void)::mkdir((*r + "/pauses").c_str(), 0777);
    const std::string at = pause_file(*r, name, ".at"), go = pause_file(*r, name, ".go");
    journal("pause", {{"name", std::string(name)}, {"op", std::string(op)}, {"subject", std::string(subject)}});
    (void)write_host_file(at, subject);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!host_exists(go) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::unlink(go.c_str());
    ::unlink(at.c_str());
}

}  // namespace

std::uint32_t default_fault_error(std::string_view op) {
    constexpr std::uint32_t sharing_violation = 32, disk_full = 112, file_not_found = 2, access_denied = 5;
    if (op == "create" || op == "rename" || op == "delete" || op == "copy") return sharing_violation;
    if (op == "write" || op == "flush") return disk_full;
    if (op == "exec") return file_not_found;
    return access_denied;
}

std::uint64_t fallible_call_count() { return g_fallible_calls.load(); }

std::optional<std::uint32_t> fault_error(std::string_view op, std::string_view subject, std::string_view call) {
    // Counted whether or not rules exist yet, so that the N-th call is the same call in every run.
    const std::uint64_t n = ++g_fallible_calls;
    auto rule = take_rule(
        op, subject, [](const json& r) { return r.contains("error") || r.contains("pause"); }, FallibleCall{n, call});
    if (!rule) return std::nullopt;
    if (rule->contains("hit")) {
        // A lasting hit's call made again takes no number of its own, so that the calls after it
        // are numbered alike however often the caller tries.
        if ((*rule)["hit"].value("n", std::uint64_t{0}) != n) --g_fallible_calls;
        else journal("fault-hit", (*rule)["hit"]);
        return (*rule)["error"].get<std::uint32_t>();
    }
    if (rule->contains("pause")) pause_at((*rule)["pause"].get<std::string>(), op, subject);
    if (!rule->contains("error")) return std::nullopt;
    return (*rule)["error"].get<std::uint32_t>();
}

Result<std::string> wait_for_pause(std::string_view name, std::uint32_t timeout_ms) {
    const std::string r = TRY(root());
    const std::string at = pause_file(r, name, ".at");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!host_exists(at)) {
        if (std::chrono::steady_clock::now() >= deadline) return Error::win32("wait_for_pause", 1460);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return read_host_file(at);
}

Status release_pause(std::string_view name) {
    const std::string r = TRY(root());
    (void)::mkdir((r + "/pauses").c_str(), 0777);
    return write_host_file(pause_file(r, name, ".go"), "go");
}

std::optional<std::uint32_t> fault_exit(std::string_view image, std::string_view command_line) {
    auto rule = take_rule("exec", image, [&](const json& r) {
        if (!r.contains("exit")) return false;
        if (r.contains("args")) return glob_match(r["args"].get<std::string>(), command_line);
        return true;
    });
    if (!rule) return std::nullopt;
    return (*rule)["exit"].get<std::uint32_t>();
}

void before_change() {
    std::uint64_t n = ++g_changes;
    auto at = power_cut_at();
    if (at && *at == n) {
        journal("power-cut", {{"image", current_image()}, {"change", n}});
        ::_exit(137);
    }
}

std::uint64_t change_count() { return g_changes.load(); }

Result<std::string> host_path(std::string_view windows_path) {
    auto r = TRY(resolve("host_path", windows_path));
    return r.host;
}

std::optional<std::string> windows_path(std::string_view host) {
    auto r = root();
    if (!r) return std::nullopt;
    std::string prefix = *r + "/drives/";
    if (host.rfind(prefix, 0) != 0) return std::nullopt;
    std::string_view rest = host.substr(prefix.size());
    if (rest.empty()) return std::nullopt;
    std::string out(1, static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0]))));
    out += ":\\";
    rest.remove_prefix(1);
    if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
    for (char c : rest) out += c == '/' ? '\\' : c;
    return out;
}

namespace {

Status mkdirs(const std::string& path) {
    std::string cur;
    std::size_t i = 0;
    while (i <= path.size()) {
        auto j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        cur = path.substr(0, j);
        i = j + 1;
        if (cur.empty()) continue;
        if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return errno_error("mkdir", errno).context(cur);
    }
    return success();
}

json registry_key(std::string name) {
    return json{{"name", std::move(name)}, {"values", json::object()}, {"keys", json::object()}};
}

// Adds the key path below `node`, keeping names' case and indexing children by folded name.
json& registry_path(json& node, std::string_view path) {
    json* cur = &node;
    std::size_t i = 0;
    while (i < path.size()) {
        auto j = path.find('\\', i);
        if (j == std::string_view::npos) j = path.size();
        std::string name(path.substr(i, j - i));
        i = j + 1;
        std::string key = text::fold_name(name);
        auto& kids = (*cur)["keys"];
        if (!kids.contains(key)) kids[key] = registry_key(name);
        cur = &kids[key];
    }
    return *cur;
}

}  // namespace

Status init(const std::string& folder, const MachineSpec& spec) {
    TRY_STATUS(mkdirs(folder));
    DIR* d = ::opendir(folder.c_str());
    if (!d) return errno_error("opendir", errno).context(folder);
    bool empty = true;
    while (dirent* e = ::readdir(d)) {
        std::string_view n(e->d_name);
        if (n != "." && n != "..") empty = false;
    }
    ::closedir(d);
    if (!empty) return Error::msg("the folder " + folder + " is not empty; a machine is made in an empty folder");

    const std::string c = folder + "/drives/c";
    std::vector<std::string> dirs = {
        c + "/Windows/System32/config/systemprofile/AppData/Local/Temp",
        c + "/Windows/System32/config/systemprofile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs",
        c + "/Windows/Temp",
        c + "/Program Files/Common Files",
        c + "/Program Files (x86)",
        c + "/ProgramData/Microsoft/Windows/Start Menu/Programs",
        c + "/Users/Public",
        folder + "/mutex",
        folder + "/pipes",
        folder + "/tmp",
        folder + "/unc",
    };
    for (auto& u : spec.users) {
        std::string p = c + "/Users/" + u.name;
        dirs.push_back(p + "/AppData/Local/Temp");
        dirs.push_back(p + "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs");
        dirs.push_back(p + "/Desktop");
        dirs.push_back(p + "/Documents");
        dirs.push_back(p + "/Downloads");
    }
    for (auto& dir : dirs) TRY_STATUS(mkdirs(dir));

    json users = json::array();
    for (auto& u : spec.users) users.push_back({{"name", u.name}, {"sid", u.sid}});
    json settings = {
        {"users", users},
        {"consent", spec.consent},
        {"build", spec.build},
        {"volumes", {{"C", {{"total_bytes", spec.volume_total_bytes}, {"free_bytes", spec.volume_free_bytes}}}}},
    };
    TRY_STATUS(write_host_file(folder + "/machine.json", settings.dump(1)));

    json hklm = registry_key("HKEY_LOCAL_MACHINE");
    for (std::string_view k : {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                               "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                               "SOFTWARE\\Microsoft\\Active Setup\\Installed Components", "SOFTWARE\\Classes",
                               "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application",
                               "SYSTEM\\CurrentControlSet\\Control\\Session Manager"})
        registry_path(hklm, k);
    // Each account's profile folder, which GetUserProfileDirectoryW answers: only administrators
    // may change it, unlike the folders a user's own hive names.
    json& profile_list = registry_path(hklm, win::profile_list_key);
    const auto profile_entry = [&](const std::string& sid, const std::string& path) {
        const auto data = win::reg_sz(path);
        registry_path(profile_list, sid)["values"][text::fold_name(win::profile_image_path)] = {
            {"name", win::profile_image_path}, {"type", win::REG_EXPAND_SZ}, {"data", text::hex_lower(data)}};
    };
    profile_entry("S-1-5-18", "%systemroot%\\system32\\config\\systemprofile");
    for (auto& u : spec.users) profile_entry(u.sid, "C:\\Users\\" + u.name);
    json hku = registry_key("HKEY_USERS");
    std::vector<std::string> hives = {".DEFAULT", "S-1-5-18"};
    for (auto& u : spec.users) {
        hives.push_back(u.sid);
        hives.push_back(u.sid + "_Classes");
    }
    for (auto& h : hives) {
        json& hive = registry_path(hku, h);
        if (h.find("_Classes") == std::string::npos)
            registry_path(hive, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    }
    json reg = {{"HKLM", hklm}, {"HKU", hku}};
    TRY_STATUS(write_host_file(folder + "/registry.json", reg.dump(1)));
    TRY_STATUS(write_host_file(folder + "/pending.json", "[]"));
    TRY_STATUS(write_host_file(folder + "/services.json", "{}"));
    TRY_STATUS(write_host_file(folder + "/tasks.json", "{}"));
    TRY_STATUS(write_host_file(folder + "/procs.json", "{}"));
    TRY_STATUS(write_host_file(folder + "/shares.json", "[]"));
    std::vector<std::pair<std::string, std::string>> profiles;
    for (auto& u : spec.users) profiles.emplace_back(u.name, u.sid);
    return access::write_defaults(folder, profiles);
}

std::int64_t time_offset_ms() {
    auto r = root();
    if (!r) return 0;
    struct stat st;
    if (::stat((*r + "/machine.json").c_str(), &st) != 0) return 0;
    // Every log line asks for the time: the offset is read again only when machine.json changed
    // (a store write renames a new file in, so its inode or stamp differs).
    struct Seen {
        std::string root;
        dev_t dev = 0;
        ino_t ino = 0;
        std::int64_t mtime_ns = -1;
        off_t size = -1;
        std::int64_t offset = 0;
    };
    static std::mutex m;
    static Seen seen;
    const std::int64_t mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    std::lock_guard lock(m);
    if (seen.root == *r && seen.dev == st.st_dev && seen.ino == st.st_ino && seen.mtime_ns == mtime_ns &&
        seen.size == st.st_size)
        return seen.offset;
    std::int64_t offset = 0;
    if (auto s = settings(); s && s->is_object()) {
        auto it = s->find("time_offset_ms");
        if (it != s->end() && it->is_number_integer()) offset = it->get<std::int64_t>();
    }
    seen = {*r, st.st_dev, st.st_ino, mtime_ns, st.st_size, offset};
    return offset;
}

}  // namespace ft::machine
