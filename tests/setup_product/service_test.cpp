// Stopping and deleting the product's service with the service program's own install and start.
#include "product/product_machine.h"
#include "setup/service.h"

#include "plat/clock.h"
#include "plat/env.h"
#include "plat/registry.h"

#include <gtest/gtest.h>

namespace ft {
namespace {

constexpr const char* kEventSource = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\FerntrackerDaemon";

class DaemonService : public testing::ProductMachine {
protected:
    void SetUp() override {
        ProductMachine::SetUp();
        // The service program stops in real time: waits run on a clock 100 times faster.
        clock::set(std::make_shared<clock::ScaledClock>(100));
    }

    void install_and_start() {
        ASSERT_TRUE(procs_run("install"));
        ASSERT_TRUE(procs_run("start"));
        // The service takes stop requests once it holds its message library.
        for (int i = 0; i < 5000; ++i) {
            auto f = win::CreateFileW(in(kFolder, "FerntrackerMessages.dll"), win::GENERIC_WRITE, win::FILE_SHARE_ALL,
                                      win::OPEN_EXISTING);
            if (!f) break;
            (void)win::CloseHandle(*f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    bool procs_run(const char* arg) { return run(in(kFolder, "FerntrackerDaemon.exe"), arg) == 0; }

    std::uint32_t state() {
        auto manager = win::OpenSCManagerW(win::SC_MANAGER_CONNECT).value();
        auto service = service::open_daemon(manager, service::query_rights);
        if (!service) return 0;
        return win::QueryServiceStatusEx(*service).value().current_state;
    }

    std::string notice() { return fs::read_file("C:\\ProgramData\\Ferntracker\\NOTICE-uninstalled.txt").value_or(""); }
};

TEST_F(DaemonService, StopOfAMissingOrStoppedServiceFailsAtOnceWithItsCode) {
    auto missing = service::stop_daemon(120);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().win32_code(), win::ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(missing.error().text(),
              "IO error in winapi call: The specified service does not exist as an installed service. (os error 1060)");

    ASSERT_TRUE(procs_run("install"));
    auto stopped = service::stop_daemon(120);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().win32_code(), win::ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(stopped.error().text(), "IO error in winapi call: The service has not been started. (os error 1062)");
}

TEST_F(DaemonService, StopWaitsForTheServiceToEnd) {
    install_and_start();
    ASSERT_EQ(state(), win::SERVICE_RUNNING);
    auto stop = service::stop_daemon(120);
    ASSERT_TRUE(stop.ok()) << stop.error().text();
    EXPECT_EQ(state(), win::SERVICE_STOPPED);
}

TEST_F(DaemonService, StopThatOutlastsItsLimitFailsWithTheTimeOutMessage) {
    set_products({{"daemon", {{"stop_delay_ms", 125'000}}}});
    install_and_start();
    const auto start = clock::current().now_ms();
    auto stop = service::stop_daemon(120);
    ASSERT_FALSE(stop.ok());
    EXPECT_EQ(stop.error().text(), "service did not reach Stopped within 120s");
    EXPECT_GE(clock::current().now_ms() - start, 120'000u);
    EXPECT_EQ(state(), win::SERVICE_STOP_PENDING) << "left as it was";
}

TEST_F(DaemonService, UnknownStateIsAnError) {
    install_and_start();
    ASSERT_TRUE(machine::update_store("services.json", nlohmann::json::object(), [](nlohmann::json& all) {
                    all["FerntrackerDaemon"]["forced_state"] = 9;
                    return true;
                }).ok());
    auto manager = win::OpenSCManagerW(win::SC_MANAGER_CONNECT).value();
    auto service = service::open_daemon(manager, service::query_rights).value();
    auto wait = service::wait_state(service, 120);
    ASSERT_FALSE(wait.ok());
    EXPECT_EQ(wait.error().text(), "unknown service state 9");
}

TEST_F(DaemonService, DeleteOfARunningServiceRemovesItItsSourceAndLeavesTheNotice) {
    install_and_start();
    ASSERT_TRUE(win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, kEventSource, 0, win::KEY_READ).ok());
    auto deleted = service::delete_daemon(service::Notice::leave);
    ASSERT_TRUE(deleted.ok()) << deleted.error().text();
    auto manager = win::OpenSCManagerW(win::SC_MANAGER_CONNECT).value();
    EXPECT_EQ(service::open_daemon(manager, service::query_rights).error().win32_code(),
              win::ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_FALSE(win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, kEventSource, 0, win::KEY_READ).ok());

    const std::string text = notice();
    EXPECT_EQ(text.size(), 154u);
    EXPECT_EQ(text, service::notice_text);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(DaemonService, DeleteWithoutAServiceStillRemovesTheSourceAndWritesTheNotice) {
    ASSERT_TRUE(
        win::RegCreateKeyExW(win::HKEY_LOCAL_MACHINE, std::string(kEventSource) + "\\Sub", 0, win::KEY_ALL_ACCESS)
            .ok());
    ASSERT_TRUE(service::delete_daemon(service::Notice::leave).ok());
    EXPECT_FALSE(win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, kEventSource, 0, win::KEY_READ).ok());
    EXPECT_EQ(notice(), service::notice_text);
}

TEST_F(DaemonService, TheNoticeGoesToTheSystemsProgramDataWhateverTheEnvironmentSays) {
    ASSERT_TRUE(procs_run("install"));
    ASSERT_TRUE(win::SetEnvironmentVariableW("ProgramData", "C:\\Users\\user").ok());
    ASSERT_TRUE(service::delete_daemon(service::Notice::leave).ok());
    EXPECT_EQ(notice(), service::notice_text);
    EXPECT_FALSE(fs::exists(std::string("C:\\Users\\user\\Ferntracker\\") + std::string(service::notice_file_name)));
}

// Which stop failures mean "nothing to stop": the code decides when there is one.
TEST(StopErrorAccepted, ByCodeFirstThenByText) {
    struct Case {
        Error error;
        bool accepted;
    };
    const Case cases[] = {
        {Error::win32("ControlService", 1060), true},
        {Error::win32("ControlService", 1062), true},
        {Error::win32("OpenServiceW", 5).context("stopping C:\\1060\\x"), false},
        {Error::win32("ControlService", 1053).context("pid 1062"), false},
        {Error::win32("OpenServiceW", 10600), false},
        {Error::msg("service 1062 is gone"), true},
        {Error::msg("the service does not exist"), true},
        {Error::msg("the service has not been started"), true},
        {Error::msg("service did not reach Stopped within 120s"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(service::stop_error_accepted(c.error), c.accepted) << c.error.text();
}

}  // namespace
}  // namespace ft
