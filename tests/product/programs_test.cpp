// The product's programs honour what the setup program relies on: the service program installs,
// starts and stops the service and its event-log source; the app owns its window until the close
// request; the menu program registers the Explorer keys; the libraries are in use while they run.
#include "plat/fs.h"
#include "plat/registry.h"
#include "plat/service.h"
#include "product/product_machine.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace ft {
namespace {

using namespace win;

class Programs : public testing::ProductMachine {
protected:
    const std::string daemon = in(kFolder, "FerntrackerDaemon.exe");

    ScHandle open_service(std::uint32_t access) {
        auto manager = OpenSCManagerW(SC_MANAGER_CONNECT);
        EXPECT_TRUE(manager.ok());
        auto s = OpenServiceW(*manager, "FerntrackerDaemon", access);
        EXPECT_TRUE(s.ok()) << s.error().text();
        return s ? std::move(*s) : ScHandle{};
    }

    std::uint32_t state() {
        auto st = QueryServiceStatusEx(open_service(SERVICE_QUERY_STATUS));
        return st ? st->current_state : 0;
    }

    // Starts the service and waits until it holds its message library (it takes stop requests then).
    void start_service() {
        ASSERT_EQ(run(daemon, "start"), 0u);
        for (int i = 0; i < 5000 && !in_use(in(kFolder, "FerntrackerMessages.dll")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(in_use(in(kFolder, "FerntrackerMessages.dll")));
    }

    void wait_stopped() {
        for (int i = 0; i < 5000 && state() != SERVICE_STOPPED; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // A file that is the image of a running program cannot be opened for writing.
    bool in_use(const std::string& path) {
        auto f = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_ALL, OPEN_EXISTING);
        return !f && f.error().win32_code() == ERROR_SHARING_VIOLATION;
    }

    std::optional<std::uint32_t> delete_code(const std::string& path) {
        auto d = DeleteFileW(path);
        return d ? std::nullopt : d.error().win32_code();
    }
};

TEST_F(Programs, DaemonInstallsStartsAndStopsTheServiceWhileHoldingItsFiles) {
    ASSERT_EQ(run(daemon, "install"), 0u);
    auto source =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\FerntrackerDaemon", 0, KEY_READ);
    ASSERT_TRUE(source.ok());
    EXPECT_EQ(reg_sz_text(RegQueryValueExW(*source, "EventMessageFile").value().data),
              "C:\\Program Files\\Ferntracker\\FerntrackerMessages.dll");
    EXPECT_EQ(state(), SERVICE_STOPPED);
    // Installing again keeps the service.
    ASSERT_EQ(run(daemon, "install"), 0u);

    start_service();
    EXPECT_EQ(state(), SERVICE_RUNNING);
    EXPECT_EQ(run(daemon, "start"), 0u) << "starting a running service is no failure";
    EXPECT_EQ(delete_code(daemon), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(delete_code(in(kFolder, "FerntrackerShell.dll"))) << "nothing running holds the shell extension";

    auto status = ControlService(open_service(SERVICE_STOP | SERVICE_QUERY_STATUS), SERVICE_CONTROL_STOP);
    ASSERT_TRUE(status.ok()) << status.error().text();
    wait_stopped();
    EXPECT_EQ(state(), SERVICE_STOPPED);
    auto again = ControlService(open_service(SERVICE_STOP | SERVICE_QUERY_STATUS), SERVICE_CONTROL_STOP);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().win32_code(), ERROR_SERVICE_NOT_ACTIVE);
    // The service's image is free once its program has ended.
    for (int i = 0; i < 2000 && delete_code(in(kFolder, "FerntrackerMessages.dll")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(fs::exists(in(kFolder, "FerntrackerMessages.dll")));
}

TEST_F(Programs, SlowStopReportsStopPendingUntilTheServiceEnds) {
    set_products({{"daemon", {{"stop_delay_ms", 600'000}}}});
    ASSERT_EQ(run(daemon, "install"), 0u);
    start_service();
    auto status = ControlService(open_service(SERVICE_STOP | SERVICE_QUERY_STATUS), SERVICE_CONTROL_STOP);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->current_state, SERVICE_STOP_PENDING);
    EXPECT_NE(status->process_id, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(state(), SERVICE_STOP_PENDING) << "the service takes its time";
    machine::kill_process(status->process_id);
    wait_stopped();
    EXPECT_EQ(state(), SERVICE_STOPPED) << "a service whose program ended is stopped";
}

TEST_F(Programs, ServiceMarkedForDeletionGoesWhenItStops) {
    set_products({{"daemon", {{"stop_delay_ms", 600'000}}}});
    ASSERT_EQ(run(daemon, "install"), 0u);
    start_service();
    auto manager = OpenSCManagerW(SC_MANAGER_CONNECT).value();
    auto doomed = OpenServiceW(manager, "FerntrackerDaemon", SERVICE_DELETE | SERVICE_QUERY_STATUS).value();
    ASSERT_TRUE(DeleteService(doomed).ok());
    EXPECT_EQ(DeleteService(doomed).error().win32_code(), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_EQ(run(daemon, "install"), ERROR_SERVICE_MARKED_FOR_DELETE) << "no new service while the old one runs";
    const auto pid = QueryServiceStatusEx(doomed).value().process_id;
    // It stays while a handle to it is open, this one included.
    ASSERT_TRUE(CloseServiceHandle(doomed).ok());
    machine::kill_process(pid);
    for (int i = 0; i < 2000 && OpenServiceW(manager, "FerntrackerDaemon", SERVICE_QUERY_STATUS); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto gone = OpenServiceW(manager, "FerntrackerDaemon", SERVICE_QUERY_STATUS);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().win32_code(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(run(daemon, "install"), 0u);
}

TEST_F(Programs, UnelevatedCallerCannotInstallOrStopTheService) {
    run_as_user(false);
    EXPECT_EQ(run(daemon, "install"), ERROR_ACCESS_DENIED);
    run_as_user(true);
    ASSERT_EQ(run(daemon, "install"), 0u);
    run_as_user(false);
    auto manager = OpenSCManagerW(SC_MANAGER_CONNECT).value();
    EXPECT_EQ(OpenServiceW(manager, "FerntrackerDaemon", SERVICE_STOP).error().win32_code(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(OpenServiceW(manager, "FerntrackerDaemon", SERVICE_QUERY_STATUS).ok());
}

TEST_F(Programs, AutomaticServiceStartsAgainAfterARestart) {
    ASSERT_EQ(run(daemon, "install"), 0u);
    ASSERT_TRUE(machine::restart().ok());
    for (int i = 0; i < 2000 && state() != SERVICE_RUNNING; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(state(), SERVICE_RUNNING);
}

TEST_F(Programs, AppOwnsItsWindowUntilTheCloseRequest) {
    auto app = start_app(kFolder, {"--tray"});
    const HWND window = FindWindowW("FerntrackerKitApp");
    ASSERT_NE(window, 0u);
    EXPECT_EQ(delete_code(in(kFolder, "FerntrackerShell.dll")), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(PostMessageW(window, WM_APP + 0x23, 0, 0).ok());  // another message changes nothing
    ASSERT_TRUE(PostMessageW(window, WM_APP + 0x24, 0, 0).ok());
    EXPECT_EQ(wait_end(app), 0u);
    EXPECT_EQ(FindWindowW("FerntrackerKitApp"), 0u);
    EXPECT_EQ(PostMessageW(window, WM_APP + 0x24, 0, 0).error().win32_code(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Programs, AppSetToIgnoreTheCloseRequestKeepsRunning) {
    set_products({{"ui", {{"on_quit", "ignore"}}}});
    auto app = start_app(kFolder);
    const HWND window = FindWindowW("FerntrackerKitApp");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(PostMessageW(window, WM_APP + 0x24, 0, 0).ok());
    EXPECT_EQ(WaitForSingleObject(app, 200).value(), WAIT_TIMEOUT);
    EXPECT_NE(FindWindowW("FerntrackerKitApp"), 0u);
}

TEST_F(Programs, UserSetupRecordsTheUserAndEnds) {
    EXPECT_EQ(run(in(kFolder, "FerntrackerUI.exe"), "--user-setup"), 0u);
    auto key = RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\Ferntracker", 0, KEY_READ);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(reg_sz_text(RegQueryValueExW(*key, "UserSetupVersion").value().data), "1.1.8");
    EXPECT_EQ(run(in(kFolder, "FerntrackerUI.exe"), "--bogus"), 87u);
}

TEST_F(Programs, MenuProgramRegistersTheExplorerKeysItsShellExtensionServes) {
    ASSERT_EQ(run(in(kFolder, "Ferntracker.exe"), "--register"), 0u);
    auto server =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      "SOFTWARE\\Classes\\CLSID\\{2A8E6C14-9B3D-4E70-8C51-6F0D2B9A7E35}\\InprocServer32", 0, KEY_READ);
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(reg_sz_text(RegQueryValueExW(*server, "").value().data),
              "C:\\Program Files\\Ferntracker\\FerntrackerShell.dll");
    EXPECT_TRUE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\ferntracker", 0, KEY_READ).ok());

    set_products({{"menu", {{"register_exit", 3}}}});
    EXPECT_EQ(run(in(kFolder, "Ferntracker.exe"), "--register"), 3u);
}

TEST(ThirdPartyNotices, NameEveryLibraryAndFont) {
    // Read from the host: the file is made by the build, outside any machine.
    std::FILE* f = std::fopen((std::string(FT_PRODUCT_PAYLOAD_DIR) + "/THIRD-PARTY-NOTICES.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string notices;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) notices.append(buf, n);
    std::fclose(f);
    for (const char* name : {"toml++", "nlohmann-json", "zlib", "libdeflate", "ICU", "Cairo", "FreeType", "HarfBuzz",
                             "WOFF2", "Brotli", "librsvg", "libcurl", "OpenSSL", "libX11", "Fontconfig", "Manrope",
                             "Instrument Serif", "SIL OPEN FONT LICENSE"})
        EXPECT_NE(notices.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace ft
