// How the product's stand-in programs behave on this machine: the "products" section of the
// machine's settings (machine.json), so a test or a person driving the machine can make the service
// stop slowly, the app ignore the close request or a command fail.
//
//   "products": {
//     "daemon": { "install_exit": 0, "start_exit": 0, "stop_delay_ms": 0 },
//     "menu":   { "register_exit": 0 },
//     "ui":     { "on_quit": "quit" | "ignore", "quit_delay_ms": 0, "exit_code": 0 }
//   }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ft::product {

// The setting `name` of `program` ("daemon", "menu", "ui"), or `fallback`.
std::uint32_t knob(std::string_view program, std::string_view name, std::uint32_t fallback);
std::string knob_text(std::string_view program, std::string_view name, std::string_view fallback);

// The folder of the running program ("C:\Program Files\Ferntracker").
std::string own_folder();

// Writes a line to the standard error stream, prefixed with the program's name.
void report(std::string_view program, std::string_view line);

}  // namespace ft::product
