// What the process token says about this process.
#pragma once

namespace ft::token {

// TokenElevation of the process token; any failure gives false.
bool is_elevated();
// The token's user is LocalSystem (IsWellKnownSid WinLocalSystemSid); any failure gives false.
bool is_local_system();

}  // namespace ft::token
