#include "setup/token.h"

#include "plat/token.h"

namespace ft::token {

bool is_elevated() {
    auto elevated = win::GetTokenElevation();
    return elevated.ok() && *elevated;
}

bool is_local_system() {
    auto sid = win::GetTokenUserSid();
    return sid.ok() && win::is_local_system_sid(*sid);
}

}  // namespace ft::token
