#include "plat/shell.h"

#include "plat/machine.h"

namespace ft::win {

void SHChangeNotify(std::uint32_t event, std::uint32_t flags, std::string_view path) {
    nlohmann::json fields = {{"event", event == SHCNE_ASSOCCHANGED ? "ASSOCCHANGED"
                                       : event == SHCNE_UPDATEITEM ? "UPDATEITEM"
                                                                   : std::to_string(event)},
                             {"flags", flags}};
    if (!path.empty()) fields["path"] = path;
    machine::journal("notify", std::move(fields));
}

std::int32_t RtlGetVersion(OSVERSIONINFOW& info) {
    auto s = machine::settings();
    if (!s) return static_cast<std::int32_t>(0xC0000001u);  // STATUS_UNSUCCESSFUL
    auto build = s->value("build", nlohmann::json(19045));
    if (!build.is_number_unsigned() && !build.is_number_integer()) return static_cast<std::int32_t>(0xC0000001u);
    info.dwMajorVersion = 10;
    info.dwMinorVersion = 0;
    info.dwBuildNumber = build.get<std::uint32_t>();
    info.dwPlatformId = 2;
    return 0;
}

}  // namespace ft::win
