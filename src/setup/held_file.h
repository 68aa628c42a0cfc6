// Who holds a file open or runs it, as the Restart Manager finds the programs: named in a refusal
// so that the administrator knows which program to close.
#pragma once

#include <string>

namespace ft::engine {

// The programs that hold `file`, as "<image> (process <pid>)" each, joined by ", "; empty when no
// running program has it open (or the look-up failed).
std::string holders_of(const std::string& file);

}  // namespace ft::engine
