// FerntrackerShell.dll: the Explorer integration. It names the classes it serves; the menu program
// registers them and the app loads the library for the same menu.
#include <cstdint>

namespace {

const char* const kClasses[] = {
    "{4D7B1E93-6C2A-4F85-B309-1E8A5C6D2F47}",
    "{E6093C5A-2D4B-4A17-9F68-3B7C0E1D5A82}",
    "{2A8E6C14-9B3D-4E70-8C51-6F0D2B9A7E35}",
};

}  // namespace

extern "C" __attribute__((visibility("default"))) std::uint32_t ferntracker_shell_class_count() { return 3; }

extern "C" __attribute__((visibility("default"))) const char* ferntracker_shell_class(std::uint32_t index) {
    return index < 3 ? kClasses[index] : nullptr;
}
