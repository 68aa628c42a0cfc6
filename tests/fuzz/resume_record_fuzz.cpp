// The resume record is read by the LocalSystem finish task, which renames files on its word. Any
// text must give either nothing or a record that writes back and reads again to the same record;
// a record the elevated run may act on names only files directly inside an absolute folder.
#include "setup/resume.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

const std::vector<std::string> names = {"FerntrackerDaemon.exe", "FerntrackerMessages.dll", "Ferntracker.exe",
                                        "FerntrackerUI.exe",     "FerntrackerShell.dll",    "THIRD-PARTY-NOTICES.txt",
                                        "uninstall.exe"};

bool plain_file_name(std::string_view name) {
    return !name.empty() && name.find_first_of("\\/:") == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ft::resume::parse_record(text);
    if (!record) return 0;

    // The reader only accepts valid Unicode, so every record it gives can be written again.
    const auto written = ft::resume::serialize_record(*record);
    require(written.ok());
    const auto again = ft::resume::parse_record(*written);
    require(again.has_value() && *again == *record);
    const auto rewritten = ft::resume::serialize_record(*again);
    require(rewritten.ok() && *rewritten == *written);

    if (ft::resume::may_act_on(*record, names)) {
        require(record->dir.size() >= 3);
        for (const auto& [name, aside] : record->moved) {
            require(plain_file_name(name) && plain_file_name(aside));
            require(aside.size() > name.size() + 3);
        }
    }
    return 0;
}
