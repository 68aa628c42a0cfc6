// Ferntracker-Setup.exe: every path ends through the run time's normal exit with the role's code.
#include "setup/main.h"

int main() { return ft::main::run(); }
