// What the process token says about this process, and the privileges a run enables on it.
#pragma once

#include "plat/result.h"
#include "plat/token.h"

#include <vector>

namespace ft::token {

// TokenElevation of the process token; any failure gives false.
bool is_elevated();
// The token's user is LocalSystem (IsWellKnownSid WinLocalSystemSid); any failure gives false.
bool is_local_system();

// Privileges this process enabled or disabled, set back as they were when this is dropped.
class AdjustedPrivileges {
public:
    AdjustedPrivileges() = default;
    explicit AdjustedPrivileges(std::vector<win::LUID_AND_ATTRIBUTES> previous) : previous_(std::move(previous)) {}
    AdjustedPrivileges(AdjustedPrivileges&& other) noexcept : previous_(std::move(other.previous_)) {
        other.previous_.clear();
    }
    AdjustedPrivileges& operator=(AdjustedPrivileges&&) = delete;
    ~AdjustedPrivileges();

private:
    std::vector<win::LUID_AND_ATTRIBUTES> previous_;
};

// An elevated run is given no rights over a file or folder whose list leaves the administrators
// out; where it takes back what someone else made or owns, it enables taking ownership, restore
// (to change any list and owner) and backup (to read any list) for that work only. A token that
// does not hold them all fails with ERROR_NOT_ALL_ASSIGNED (none stays enabled), as does any
// failure of the call with its own code.
Result<AdjustedPrivileges> enable_take_back_privileges();
// The same privileges disabled until the result is dropped, for work inside a take-back that
// must have no more rights than the administrators' lists give them (looking through what a user
// made for what to name). Fails as the call fails.
Result<AdjustedPrivileges> disable_take_back_privileges();
// The debug privilege enabled until the result is dropped: another user's program lets only him
// and LocalSystem open it, so an elevated run needs the privilege to find the product's programs
// other users run from the install folder, end them, and name what holds a file. A token that
// does not hold it fails with ERROR_NOT_ALL_ASSIGNED, as does any failure of the call with its own
// code.
Result<AdjustedPrivileges> enable_debug_privilege();

}  // namespace ft::token
