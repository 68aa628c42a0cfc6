// icacls.exe of the simulated machine, in the forms the setup engine uses:
//   icacls <path> /setowner <*SID>
//   icacls <path> [/inheritance:r|/inheritance:e|/inheritance:d] [/grant:r <*SID>:<flags><rights>]...
// The folder's access list (owner, protected or inheriting, grants) is kept in the machine's
// acls.json under the lower-case path. Other forms are refused with exit code 87 ("Invalid
// parameter"), a missing path with 2; a protected folder's list is changed only by an elevated
// caller (exit code 5).
#include "plat/cmdline.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/text.h"
#include "plat/token.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace ft;
using nlohmann::json;

namespace {

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return code;
}

bool is(const std::string& arg, const char* option) { return text::iequals_ascii(arg, option); }

// "*S-1-5-18:(OI)(CI)F" into its SID, inheritance flags and rights; false when it is not one.
bool parse_grant(const std::string& text, json& grant) {
    if (!text.starts_with('*')) return false;
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    std::string rest = text.substr(colon + 1);
    std::vector<std::string> flags;
    while (rest.starts_with('(')) {
        const auto close = rest.find(')');
        if (close == std::string::npos) return false;
        const std::string flag = rest.substr(1, close - 1);
        if (flag != "OI" && flag != "CI" && flag != "IO" && flag != "NP") return false;
        flags.push_back(flag);
        rest = rest.substr(close + 1);
    }
    if (rest != "F" && rest != "M" && rest != "RX" && rest != "R" && rest != "W") return false;
    grant = {{"sid", text.substr(1, colon - 1)}, {"inherit", flags}, {"rights", rest}};
    return true;
}

}  // namespace

int main() {
    const auto args = cmdline::split_arguments(win::GetCommandLineW());
    if (args.size() < 2) return fail(87, "Invalid parameter");
    const std::string& path = args[0];
    std::optional<std::string> owner;
    std::optional<bool> inheritance;  // false: removed
    std::vector<json> grants;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (is(args[i], "/setowner") && i + 1 < args.size() && args[i + 1].starts_with('*')) {
            owner = args[++i].substr(1);
        } else if (is(args[i], "/inheritance:r") || is(args[i], "/inheritance:d")) {
            inheritance = false;
        } else if (is(args[i], "/inheritance:e")) {
            inheritance = true;
        } else if (is(args[i], "/grant:r") && i + 1 < args.size()) {
            json grant;
            if (!parse_grant(args[++i], grant)) return fail(87, "Invalid parameter \"" + args[i] + "\"");
            grants.push_back(grant);
        } else {
            return fail(87, "Invalid parameter \"" + args[i] + "\"");
        }
    }
    if (owner && (inheritance || !grants.empty())) return fail(87, "Invalid parameter \"/setowner\"");
    if (!fs::exists(path)) return fail(2, path + ": The system cannot find the file specified.\nSuccessfully processed 0 files; Failed processing 1 files");
    const bool elevated = win::current_identity().elevated;
    int code = 0;
    auto stored = machine::update_store("acls.json", json::object(), [&](json& acls) {
        const std::string key = text::ascii_lower(path);
        json& acl = acls[key];
        if (!acl.is_object()) acl = {{"owner", win::current_identity().sid}, {"protected", false}, {"grants", json::array()}};
        if (!elevated && (acl.value("protected", false) || owner)) {
            code = 5;
            return false;
        }
        if (owner) acl["owner"] = *owner;
        if (inheritance) acl["protected"] = !*inheritance;
        for (const auto& grant : grants) {
            json kept = json::array();
            for (const auto& g : acl["grants"])
                if (g.value("sid", "") != grant["sid"].get<std::string>()) kept.push_back(g);
            kept.push_back(grant);
            acl["grants"] = kept;
        }
        return true;
    });
    if (code == 5) return fail(5, path + ": Access is denied.\nSuccessfully processed 0 files; Failed processing 1 files");
    if (!stored) return fail(1, "The access list could not be stored.");
    std::printf("processed file: %s\nSuccessfully processed 1 files; Failed processing 0 files\n", path.c_str());
    return 0;
}
