// Where the plat tests put their helper program (plat_helper.cpp) on the simulated machine.
#pragma once

namespace ft::plat_test {

inline constexpr const char* kHelper = "C:\\Tools\\helper.exe";

}  // namespace ft::plat_test
