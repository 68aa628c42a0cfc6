#include "setup/resume.h"

#include "plat/cmdline.h"
#include "plat/env.h"
#include "plat/fs.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/security.h"
#include "plat/text.h"
#include "setup/aside.h"
#include "setup/engine.h"
#include "setup/install_folder.h"
#include "setup/json_depth.h"
#include "setup/log.h"
#include "setup/payload.h"
#include "setup/procs.h"
#include "setup/secure_folder.h"

#include <nlohmann/json.hpp>

namespace ft::engine {

std::string system32_path() { return win::GetSystemDirectoryW(); }

Status write_atomic(std::string_view path, std::span<const std::uint8_t> bytes) {
    const std::string part = std::string(path) + ".part";
    // Never written into a file that was there: one left by a cut run goes, and what is written is
    // a new file of this run's own, not one someone else made (and could still change) or another
    // name of a file elsewhere.
    TRY_STATUS(write_new_file(part, bytes));
    // One a program has open (sharing delete) goes aside first: no rename replaces an open file.
    // One that cannot be deleted then (a running image) goes at the next restart.
    return replace_file(part, path);
}

Status run_icacls(std::string_view path, const std::vector<std::string>& arguments) {
    const std::string program = fs::join(system32_path(), "icacls.exe");
    std::vector<std::string> line{program, std::string(path)};
    line.insert(line.end(), arguments.begin(), arguments.end());
    win::StartOptions options;
    options.capture_output = true;
    auto process = TRY(win::CreateProcessW(program, cmdline::build(line), 0, options));
    (void)TRY(win::WaitForSingleObject(process, win::INFINITE));
    const auto code = TRY(win::GetExitCodeProcess(process));
    if (code == 0) return success();
    const auto output = win::take_output(process);
    return Error::msg("icacls " + std::string(path) +
                      " failed: " + text::from_wide_lossy(text::until_nul(text::to_wide(output.err))));
}

}  // namespace ft::engine

namespace ft::resume {
namespace {

using nlohmann::json;

std::optional<Record> record_of(const json& doc) {
    const json *version, *dir, *fresh, *downgrade, *attempts, *moved;
    if (doc.is_object()) {
        auto get = [&](const char* key) -> const json* {
            auto it = doc.find(key);
            return it == doc.end() ? nullptr : &*it;
        };
        version = get("version"), dir = get("dir"), fresh = get("fresh"), downgrade = get("downgrade");
        attempts = get("attempts"), moved = get("moved");
        if (!version || !dir || !fresh || !downgrade || !attempts || !moved) return std::nullopt;
    } else if (doc.is_array() && doc.size() == 6) {
        version = &doc[0], dir = &doc[1], fresh = &doc[2], downgrade = &doc[3], attempts = &doc[4], moved = &doc[5];
    } else {
        return std::nullopt;
    }
    if (!version->is_string() || !dir->is_string() || !fresh->is_boolean() || !downgrade->is_boolean())
        return std::nullopt;
    if (!attempts->is_number_unsigned() || attempts->get<std::uint64_t>() > 0xFFFFFFFFull) return std::nullopt;
    if (!moved->is_array()) return std::nullopt;
    Record record{version->get<std::string>(),
                  dir->get<std::string>(),
                  fresh->get<bool>(),
                  downgrade->get<bool>(),
                  static_cast<std::uint32_t>(attempts->get<std::uint64_t>()),
                  {}};
    for (const auto& pair : *moved) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return std::nullopt;
        record.moved.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return record;
}

bool is_payload_name(std::string_view name, std::span<const std::string> payload_names) {
    for (const auto& n : payload_names)
        if (text::iequals_ascii(n, name)) return true;
    return false;
}

// The payload never changes while the program runs: its names are read once, without
// decompressing the files (the copy step does that when it needs their bytes).
const std::vector<std::string>& builtin_payload_names() {
    static const std::vector<std::string> names = payload::read_names().value_or(std::vector<std::string>{});
    return names;
}

// The record as an elevated run wrote it: a file (not a link) owned by LocalSystem or
// Administrators, read through the handle its owner was checked on. Anything else was not
// written by a run of this program and is not acted on.
std::optional<std::string> read_trusted_record(const std::string& path) {
    auto bytes = engine::read_trusted_file(path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

Result<std::string> ensure_dir() {
    // Both folders are made with their list, or checked and reset through handles: a folder a
    // user made beforehand, or a link put in its place, must not decide where SYSTEM reads the
    // record and the program it runs.
    const std::string data = TRY(engine::secure_data_folder());
    const std::string folder = fs::join(data, "resume");
    TRY_STATUS(engine::secure_folder(folder, engine::resume_folder_descriptor()));
    return folder;
}

std::optional<Record> parse_record(std::string_view text) {
    // JSON nested deeper than the record ever is gets no further than this scan.
    if (!json_depth::within_bound(text, max_json_depth)) return std::nullopt;
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return record_of(doc);
}

const std::vector<std::string>& payload_names() { return builtin_payload_names(); }

std::optional<Record> load_record(std::string_view folder) { return load_record(folder, builtin_payload_names()); }

std::optional<Record> load_record(std::string_view folder, std::span<const std::string> payload_names) {
    auto bytes = read_trusted_record(fs::join(folder, record_file));
    if (!bytes) return std::nullopt;
    auto record = parse_record(*bytes);
    if (!record || !may_act_on(*record, payload_names)) return std::nullopt;
    // Once the product is registered, its folder is the only one a record may name.
    if (auto registered = engine::registered_install_dir();
        registered && !engine::same_folder(*registered, record->dir))
        return std::nullopt;
    return record;
}

bool may_act_on(const Record& record, std::span<const std::string> payload_names) {
    if (!engine::is_absolute_folder(record.dir)) return false;
    // The names are joined to the folder and renamed by an elevated run: only the payload's own
    // files and their aside copies qualify.
    for (const auto& [name, aside] : record.moved) {
        if (!is_payload_name(name, payload_names)) return false;
        const std::span<const std::string> own(&name, 1);
        if (!engine::is_leftover(aside, own)) return false;
    }
    return true;
}

Result<std::string> serialize_record(const Record& record) {
    json moved = json::array();
    for (const auto& [name, aside] : record.moved) moved.push_back(json::array({name, aside}));
    // The keys go in the record's own order, written one by one.
    std::string out = "{";
    auto add = [&](const char* key, const json& value, bool last = false) {
        out += json(key).dump() + ":" + value.dump() + (last ? "" : ",");
    };
    try {
        add("version", record.version);
        add("dir", record.dir);
        add("fresh", record.fresh);
        add("downgrade", record.downgrade);
        add("attempts", record.attempts);
        add("moved", moved, true);
    } catch (const json::exception&) {
        return Error::msg("path contains invalid UTF-8 characters");
    }
    return out + "}";
}

Status save_record(std::string_view folder, const Record& record) {
    const std::string text = TRY(serialize_record(record));
    return engine::write_atomic(fs::join(folder, record_file),
                                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void put_back_moved(std::string_view install_folder, Record& record) {
    std::vector<std::string> in_use;
    for (const auto& pair : record.moved) in_use.push_back(fs::join(install_folder, pair.second));
    std::vector<bool> keep(record.moved.size(), false);
    for (std::size_t i = record.moved.size(); i-- > 0;) {
        const auto& [name, aside_name] = record.moved[i];
        const std::string aside = fs::join(install_folder, aside_name);
        if (!win::GetFileAttributesW(aside)) continue;
        const std::string target = fs::join(install_folder, name);
        if (win::GetFileAttributesW(target)) {
            const std::string spare = engine::free_old_name(target, in_use);
            if (auto moved = engine::rename_retrying(target, spare); !moved) {
                log::write_line("file not put back: " + moved.error().text());
                keep[i] = true;
                continue;
            }
        }
        if (auto back = engine::rename_retrying(aside, target); !back) {
            log::write_line("file not put back: " + back.error().text());
            keep[i] = true;
        }
    }
    const std::string staging = fs::join(install_folder, engine::staging_folder_name);
    if (fs::exists(staging)) (void)fs::remove_dir_all(staging);
    std::vector<std::pair<std::string, std::string>> kept;
    for (std::size_t i = 0; i < record.moved.size(); ++i)
        if (keep[i]) kept.push_back(std::move(record.moved[i]));
    record.moved = std::move(kept);
}

Status run_schtasks(const std::vector<std::string>& arguments) {
    const std::string program = fs::join(engine::system32_path(), "schtasks.exe");
    std::vector<std::string> line{program};
    line.insert(line.end(), arguments.begin(), arguments.end());
    win::StartOptions options;
    options.capture_output = true;
    auto process = TRY(win::CreateProcessW(program, cmdline::build(line), win::CREATE_NO_WINDOW, options));
    (void)TRY(win::WaitForSingleObject(process, win::INFINITE));
    const auto code = TRY(win::GetExitCodeProcess(process));
    (void)win::take_output(process);
    if (code != 0) return Error::msg("schtasks exited with " + procs::exit_status_text(code));
    return success();
}

void delete_task() {
    (void)run_schtasks({"/Delete", "/TN", std::string(task_name), "/F"});
    (void)run_schtasks({"/Delete", "/TN", std::string(task_folder), "/F"});
}

Status mark_live(std::uint32_t attempts) {
    auto created = TRY(
        win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, live_run_key, win::REG_OPTION_NON_VOLATILE, win::KEY_SET_VALUE));
    Status set = win::RegSetValueExW(created.key, live_run_value, win::REG_DWORD, win::reg_dword(attempts));
    (void)win::RegCloseKey(created.key);
    return set;
}

std::optional<std::uint32_t> live_attempts() {
    auto key = win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, live_run_key, 0, win::KEY_QUERY_VALUE);
    if (!key) return std::nullopt;
    auto value = win::RegQueryValueExW(*key, live_run_value);
    (void)win::RegCloseKey(*key);
    if (!value || value->type != win::REG_DWORD) return std::nullopt;
    return win::reg_dword_value(value->data);
}

Status end_live() {
    auto deleted = win::RegDeleteTreeW(win::HKEY_LOCAL_MACHINE, live_run_key);
    if (!deleted && deleted.error().win32_code() == win::ERROR_FILE_NOT_FOUND) return success();
    return deleted;
}

void clear(std::string_view folder) {
    // The mark goes first: from then on the record is an ended run's, which no run carries out
    // again, whoever keeps its file open. A clean-up cut off after it leaves a task that finds no
    // live run and clears itself.
    const bool ended = end_live().ok();
    const std::string record = fs::join(folder, record_file);
    // A program that keeps the record open without sharing it for deleting (a scanner, a backup)
    // keeps it only until the next restart; the task goes all the same, so that nothing comes for
    // the record again.
    if (!win::DeleteFileW(record) && win::GetFileAttributesW(record)) (void)engine::delete_at_restart(record);
    // A mark that stays keeps the task and the copy it runs: the next run finds no record, or an
    // ended one, and clears again.
    if (!ended) return;
    // A task that could not be deleted because the tool did not start keeps the copy it runs, so
    // that it can still start, find nothing to finish and delete itself.
    auto deleted = run_schtasks({"/Delete", "/TN", std::string(task_name), "/F"});
    const bool task_kept = !deleted && deleted.error().call() == "CreateProcessW";
    (void)run_schtasks({"/Delete", "/TN", std::string(task_folder), "/F"});
    (void)win::DeleteFileW(fs::join(folder, task_document_file));
    if (fs::exists(fs::join(folder, task_document_folder)))
        (void)fs::remove_dir_all(fs::join(folder, task_document_folder));
    if (task_kept) return;
    const std::string copy = fs::join(folder, copy_file);
    if (!win::GetFileAttributesW(copy)) return;
    if (win::DeleteFileW(copy)) return;
    // The copy is the program running now: it goes aside and at the next restart.
    const std::string removed = fs::join(folder, removed_copy_file);
    // An earlier copy still open there keeps its name until it is closed, unless it goes aside.
    (void)fs::retire_file(removed);
    if (win::MoveFileExW(copy, removed, 0)) (void)engine::delete_at_restart(removed);
}

std::string utc_stamp(std::int64_t unix_seconds) {
    std::int64_t days = unix_seconds / 86400;
    std::int64_t secs = unix_seconds % 86400;
    if (secs < 0) secs += 86400, --days;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char out[128];
    std::snprintf(out, sizeof out, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return out;
}

std::string xml_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string task_document(std::string_view start_boundary, std::string_view copy_path) {
    std::string doc;
    doc += "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
    doc += "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n";
    doc += "  <RegistrationInfo>\n";
    doc += "    <Description>Finishes a Ferntracker install or update that was cut off.</Description>\n";
    doc += "  </RegistrationInfo>\n";
    doc += "  <Triggers>\n";
    doc += "    <BootTrigger>\n      <Enabled>true</Enabled>\n    </BootTrigger>\n";
    doc += "    <TimeTrigger>\n";
    doc += "      <StartBoundary>" + std::string(start_boundary) + "</StartBoundary>\n";
    doc += "      <Enabled>true</Enabled>\n";
    doc +=
        "      <Repetition>\n        <Interval>PT5M</Interval>\n        <StopAtDurationEnd>false</StopAtDurationEnd>\n"
        "      </Repetition>\n";
    doc += "    </TimeTrigger>\n";
    doc += "  </Triggers>\n";
    doc +=
        "  <Principals>\n    <Principal id=\"Author\">\n      <UserId>S-1-5-18</UserId>\n"
        "      <RunLevel>HighestAvailable</RunLevel>\n    </Principal>\n  </Principals>\n";
    doc += "  <Settings>\n";
    doc += "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n";
    doc += "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n";
    doc += "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n";
    doc += "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n";
    doc += "    <StartWhenAvailable>true</StartWhenAvailable>\n";
    doc += "    <Enabled>true</Enabled>\n";
    doc += "  </Settings>\n";
    doc += "  <Actions Context=\"Author\">\n    <Exec>\n";
    doc += "      <Command>" + xml_escape(copy_path) + "</Command>\n";
    doc += "      <Arguments>/resume</Arguments>\n";
    doc += "    </Exec>\n  </Actions>\n";
    doc += "</Task>\n";
    return doc;
}

std::vector<std::uint8_t> task_document_bytes(std::string_view start_boundary, std::string_view copy_path) {
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};
    const auto body = text::to_utf16le(text::until_nul(text::to_wide(task_document(start_boundary, copy_path))));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

}  // namespace ft::resume
