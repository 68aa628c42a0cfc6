#include "plat/token.h"

#include "plat/window.h"

#include <cstdlib>
#include <string>

namespace ft::win {

// The identity travels with each program of the machine in its environment (FT_SID,
// FT_ELEVATED); a program started outside the machine counts as the machine's first user,
// not elevated.
Identity current_identity() {
    Identity id;
    const char* sid = std::getenv("FT_SID");
    id.sid = sid && *sid ? sid : "S-1-5-21-1000-1000-1000-1001";
    const char* elevated = std::getenv("FT_ELEVATED");
    id.elevated = (elevated && std::string(elevated) == "1") || is_local_system_sid(id.sid);
    return id;
}

Result<bool> GetTokenElevation() { return current_identity().elevated; }

Result<std::string> GetTokenUserSid() {
    if (auto code = ui_fault("GetTokenInformation")) return Error::win32("GetTokenInformation", *code);
    return current_identity().sid;
}

bool is_local_system_sid(std::string_view sid) { return sid == LOCAL_SYSTEM_SID; }

}  // namespace ft::win
