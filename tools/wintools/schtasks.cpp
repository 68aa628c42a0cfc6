// schtasks.exe of the simulated machine, in the two forms the setup engine uses:
//   schtasks /Create /TN <name> /XML <file> /F     registers (or replaces) a task from its document
//   schtasks /Delete /TN <name> /F                 deletes a task, or an empty task folder "\<folder>"
// The task (command, arguments, user, boot trigger, start boundary, interval) is kept in the
// machine's tasks.json, where the restart and the machine tool's tick run it. Other forms are
// refused with the tool's own exit code 1 and a message on the error stream.
#include "plat/cmdline.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/text.h"
#include "plat/token.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace ft;
using nlohmann::json;

namespace {

int fail(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    return 1;
}

// The text of the first element `name` in the document (entities decoded), or nothing.
std::optional<std::string> element(const std::string& doc, const std::string& name) {
    const std::string open = "<" + name + ">";
    const auto start = doc.find(open);
    if (start == std::string::npos) return std::nullopt;
    const auto end = doc.find("</" + name + ">", start);
    if (end == std::string::npos) return std::nullopt;
    std::string raw = doc.substr(start + open.size(), end - start - open.size());
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '&') {
            for (auto [entity, c] :
                 {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}) {
                if (raw.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                    out += c;
                    i += std::char_traits<char>::length(entity) - 1;
                    goto next;
                }
            }
        }
        out += raw[i];
    next:;
    }
    return out;
}

// The text between "<name>" and its "</name>" (a trigger or the settings block), or nothing.
std::optional<std::string> section(const std::string& doc, const std::string& name) {
    const std::string open = "<" + name + ">";
    const auto start = doc.find(open);
    if (start == std::string::npos) return std::nullopt;
    const auto end = doc.find("</" + name + ">", start);
    if (end == std::string::npos) return std::nullopt;
    return doc.substr(start + open.size(), end - start - open.size());
}

// A block's own "Enabled" element; a block without one is enabled, as Windows takes it.
bool enabled(const std::string& block) { return element(block, "Enabled").value_or("true") != "false"; }

// Task names are kept as "\Folder\Name".
std::string full_name(std::string name) {
    if (!name.starts_with('\\')) name.insert(name.begin(), '\\');
    return name;
}

int create(const std::string& name, const std::string& xml_path) {
    auto bytes = fs::read_file(xml_path);
    if (!bytes) return fail("ERROR: The system cannot find the file specified.");
    if (bytes->size() < 2 || static_cast<unsigned char>((*bytes)[0]) != 0xFF ||
        static_cast<unsigned char>((*bytes)[1]) != 0xFE)
        return fail("ERROR: The task XML is malformed.");
    const std::span<const std::uint8_t> units(reinterpret_cast<const std::uint8_t*>(bytes->data()) + 2,
                                              bytes->size() - 2);
    const std::string doc = text::from_wide_lossy(text::from_utf16le(units));
    auto command = element(doc, "Command");
    if (!command || doc.find("<Task ") == std::string::npos) return fail("ERROR: The task XML is malformed.");
    const auto boot = section(doc, "BootTrigger");
    const auto time = section(doc, "TimeTrigger");
    const auto settings = section(doc, "Settings");
    json task = {
        {"command", *command},
        {"arguments", element(doc, "Arguments").value_or("")},
        {"user", element(doc, "UserId").value_or("")},
        {"run_level", element(doc, "RunLevel").value_or("LeastPrivilege")},
        {"enabled", !settings || enabled(*settings)},
        {"boot", boot && enabled(*boot)},
        {"start_boundary", time ? element(*time, "StartBoundary").value_or("") : ""},
        {"interval", time ? element(*time, "Interval").value_or("") : ""},
        {"time_enabled", time && enabled(*time)},
    };
    auto stored = machine::update_store("tasks.json", json::object(), [&](json& tasks) {
        tasks[full_name(name)] = task;
        return true;
    });
    if (!stored) return fail("ERROR: The task could not be stored.");
    std::printf("SUCCESS: The scheduled task \"%s\" has successfully been created.\n", name.c_str());
    return 0;
}

int remove(const std::string& name) {
    const std::string full = full_name(name);
    const std::string lower = text::ascii_lower(full);
    int code = 0;
    auto stored = machine::update_store("tasks.json", json::object(), [&](json& tasks) {
        for (auto it = tasks.begin(); it != tasks.end(); ++it) {
            if (text::ascii_lower(it.key()) == lower) {
                tasks.erase(it);
                return true;
            }
        }
        // A folder goes only when it holds no task; one that holds none does not exist here.
        for (auto it = tasks.begin(); it != tasks.end(); ++it)
            if (text::ascii_lower(it.key()).starts_with(lower + "\\")) {
                code = 2;
                return false;
            }
        code = 1;
        return false;
    });
    if (!stored) return fail("ERROR: The task could not be stored.");
    if (code == 1) return fail("ERROR: The system cannot find the file specified.");
    if (code == 2) return fail("ERROR: The directory is not empty.");
    std::printf("SUCCESS: The scheduled task \"%s\" was successfully deleted.\n", name.c_str());
    return 0;
}

bool is(const std::string& arg, const char* option) { return text::iequals_ascii(arg, option); }

}  // namespace

int main() {
    const auto args = cmdline::split_arguments(win::GetCommandLineW());
    if (!win::current_identity().elevated) return fail("ERROR: Access is denied.");
    if (args.size() == 6 && is(args[0], "/Create") && is(args[1], "/TN") && is(args[3], "/XML") && is(args[5], "/F"))
        return create(args[2], args[4]);
    if (args.size() == 4 && is(args[0], "/Delete") && is(args[1], "/TN") && is(args[3], "/F")) return remove(args[2]);
    return fail("ERROR: Invalid syntax. Type \"SCHTASKS /?\" for usage.");
}
