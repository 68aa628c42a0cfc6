#include "setup/token.h"

#include <array>
#include <span>
#include <string_view>

namespace ft::token {

bool is_elevated() {
    auto elevated = win::GetTokenElevation();
    return elevated.ok() && *elevated;
}

bool is_local_system() {
    auto sid = win::GetTokenUserSid();
    return sid.ok() && win::is_local_system_sid(*sid);
}

AdjustedPrivileges::~AdjustedPrivileges() {
    // Leaving one enabled in a run that is ending anyway does no harm: a failure is not reported.
    if (!previous_.empty()) (void)win::AdjustTokenPrivileges(previous_);
}

namespace {

Result<std::vector<win::LUID_AND_ATTRIBUTES>> take_back_privileges(std::uint32_t attributes) {
    constexpr std::array<std::string_view, 3> names{win::SE_TAKE_OWNERSHIP_NAME, win::SE_RESTORE_NAME,
                                                    win::SE_BACKUP_NAME};
    std::vector<win::LUID_AND_ATTRIBUTES> wanted;
    for (const auto name : names) wanted.push_back({TRY(win::LookupPrivilegeValueW(name)), attributes});
    return wanted;
}

}  // namespace

Result<AdjustedPrivileges> disable_take_back_privileges() {
    const auto wanted = TRY(take_back_privileges(0));
    auto adjusted = TRY(win::AdjustTokenPrivileges(wanted).context("disabling the privileges to take back folders"));
    // A token that does not hold them has none of them enabled either.
    return AdjustedPrivileges(std::move(adjusted.previous_state));
}

Result<AdjustedPrivileges> enable_debug_privilege() {
    const win::LUID_AND_ATTRIBUTES wanted{TRY(win::LookupPrivilegeValueW(win::SE_DEBUG_NAME)),
                                          win::SE_PRIVILEGE_ENABLED};
    auto adjusted =
        TRY(win::AdjustTokenPrivileges(std::span(&wanted, 1)).context("enabling the privilege to open other programs"));
    AdjustedPrivileges enabled(std::move(adjusted.previous_state));
    if (adjusted.last_error != 0)
        return Error::win32("AdjustTokenPrivileges", adjusted.last_error)
            .context("the run does not hold the privilege to open other programs");
    return enabled;
}

Result<AdjustedPrivileges> enable_take_back_privileges() {
    const auto wanted = TRY(take_back_privileges(win::SE_PRIVILEGE_ENABLED));
    auto adjusted = TRY(win::AdjustTokenPrivileges(wanted).context("enabling the privileges to take back folders"));
    AdjustedPrivileges enabled(std::move(adjusted.previous_state));
    if (adjusted.last_error != 0)
        return Error::win32("AdjustTokenPrivileges", adjusted.last_error)
            .context("the run does not hold the privileges to take back folders");
    return enabled;
}

}  // namespace ft::token
