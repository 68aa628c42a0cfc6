// setup_log_helper lines <tag> <count> | off | panic <message> | hold <path> [read|shared] | list <folder>
//                  | service | junction <folder> <target>
#include "plat/cmdline.h"
#include "plat/fs.h"
#include "plat/panic.h"
#include "plat/process.h"
#include "plat/service.h"
#include "setup/log.h"
#include "setup/main.h"

#include <string>

int main() {
    const auto args = ft::cmdline::split_arguments(ft::win::GetCommandLineW());
    if (args.empty()) return 2;
    if (args[0] == "lines" && args.size() == 3) {
        const int count = std::stoi(args[2]);
        for (int i = 0; i < count; ++i) ft::log::write_line(args[1] + " " + std::to_string(i));
        return 0;
    }
    // A user's program that keeps a file open without delete sharing, until its first log line
    // (at which a test stops it) is written; with "read" open for reading only, as a user may open
    // a file he may not change; with "shared" for reading, sharing everything.
    if (args[0] == "hold" && (args.size() == 2 || (args.size() == 3 && (args[2] == "read" || args[2] == "shared")))) {
        const std::uint32_t access =
            args.size() == 3 ? ft::win::GENERIC_READ : ft::win::GENERIC_READ | ft::win::GENERIC_WRITE;
        const std::uint32_t share =
            args.size() == 3 && args[2] == "shared" ? ft::win::FILE_SHARE_ALL : ft::win::FILE_SHARE_READ;
        auto file = ft::win::CreateFileW(args[1], access, share, ft::win::OPEN_EXISTING);
        if (!file) return 3;
        ft::log::write_line("holding " + args[1]);
        return 0;
    }
    // A user's program that keeps a folder open for listing only, sharing nothing but delete, as
    // any user may where the folder's parent lets users add files.
    if (args[0] == "list" && args.size() == 2) {
        auto folder = ft::win::CreateFileW(args[1], ft::win::FILE_LIST_DIRECTORY, ft::win::FILE_SHARE_DELETE,
                                           ft::win::OPEN_EXISTING, ft::win::FILE_FLAG_BACKUP_SEMANTICS);
        if (!folder) return 3;
        ft::log::write_line("listing " + args[1]);
        return 0;
    }
    // A user's program that keeps the product's service open for its status, as the Services
    // console does (any signed-in user may).
    if (args[0] == "service" && args.size() == 1) {
        auto manager = ft::win::OpenSCManagerW(ft::win::SC_MANAGER_CONNECT);
        if (!manager) return 3;
        auto service = ft::win::OpenServiceW(*manager, "FerntrackerDaemon", ft::win::SERVICE_QUERY_STATUS);
        if (!service) return 3;
        ft::log::write_line("holding the service");
        return 0;
    }
    // A user's program that makes a folder, turns it into a junction to `target` through its own
    // handle, which reads it without sharing delete, and keeps that handle until its first log
    // line is written.
    if (args[0] == "junction" && args.size() == 3) {
        if (!ft::win::CreateDirectoryW(args[1])) return 3;
        auto folder = ft::win::CreateFileW(args[1], ft::win::GENERIC_READ | ft::win::FILE_WRITE_ATTRIBUTES,
                                           ft::win::FILE_SHARE_READ | ft::win::FILE_SHARE_WRITE, ft::win::OPEN_EXISTING,
                                           ft::win::FILE_FLAG_BACKUP_SEMANTICS | ft::win::FILE_FLAG_OPEN_REPARSE_POINT);
        if (!folder) return 3;
        const auto buffer = ft::win::mount_point_reparse_buffer("\\??\\" + args[2], args[2]);
        if (!ft::win::DeviceIoControl(*folder, ft::win::FSCTL_SET_REPARSE_POINT, buffer, {})) return 3;
        ft::log::write_line("junction " + args[1]);
        return 0;
    }
    if (args[0] == "off") {
        ft::log::switch_off();
        ft::log::write_line("after the switch");
        return 0;
    }
    if (args[0] == "panic" && args.size() == 2) {
        ft::main::install_fault_handler();
        ft::panic(args[1]);
    }
    return 2;
}
