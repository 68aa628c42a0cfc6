// Windows command lines by the rules of the Microsoft C run time: one routine quotes an argument
// so that the splitter gives it back unchanged, and the splitter is the one the setup program
// reads its own command line with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ft::cmdline {

// The argument as it must appear in a command line (quoted only when it needs to be).
std::string quote(std::string_view arg);
// Quoted arguments joined by one blank; the first (the program) is quoted without escapes, as
// the run time reads it.
std::string build(const std::vector<std::string>& args);
// Splits a whole command line, program name included (it is the first element, read by the
// program-name rule). An empty line gives no arguments.
std::vector<std::string> split(std::string_view line);
// The arguments after the program name.
std::vector<std::string> split_arguments(std::string_view line);

}  // namespace ft::cmdline
