// The product's processes: running one of its programs and waiting for it, finding the product
// programs started from the install folder, and closing the running app before its files change.
#pragma once

#include "plat/result.h"
#include "product/app_window.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ft::procs {

// Runs the program with one argument, without a window, and waits for its end. An exit code
// other than 0 fails with "{path} {argument} exited with exit code: {code}" (the code in
// lower-case hexadecimal with "0x" when its highest bit is set).
Status run_and_wait(std::string_view program, std::string_view argument);

// The ids of "Ferntracker.exe" and "FerntrackerUI.exe" processes whose image lies in `folder`
// (compared ignoring ASCII case), in snapshot order. Failures leave processes out.
std::vector<std::uint32_t> find_product_processes(std::string_view folder);

// Posts the close request to the app's window, waits up to 10 s for the product processes of
// `folder` to end and terminates those left with exit code 1. True when the request was posted.
bool close_app(std::string_view folder);

// The text of an exit status as the failure message shows it ("exit code: 2", "exit code: 0xc0000005").
std::string exit_status_text(std::uint32_t code);

}  // namespace ft::procs
