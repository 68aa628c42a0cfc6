// Running the product's programs, finding them in the install folder and closing the app.
#include "product/product_machine.h"
#include "setup/procs.h"

#include "plat/clock.h"

#include <gtest/gtest.h>

namespace ft {
namespace {

class Procs : public testing::ProductMachine {
protected:
    // The close wait runs on a faster clock: at 50 its 10 s take 200 ms of real time.
    void use_scaled_clock(double scale = 50) { clock::set(std::make_shared<clock::ScaledClock>(scale)); }
};

TEST_F(Procs, RunAndWaitNamesTheProgramTheArgumentAndTheExitStatus) {
    const std::string daemon = in(kFolder, "FerntrackerDaemon.exe");
    EXPECT_TRUE(procs::run_and_wait(in(kFolder, "Ferntracker.exe"), "--register").ok());

    set_products({{"daemon", {{"install_exit", 2}, {"start_exit", 0xC0000005u}}}});
    auto two = procs::run_and_wait(daemon, "install");
    ASSERT_FALSE(two.ok());
    EXPECT_EQ(two.error().text(), daemon + " install exited with exit code: 2");
    auto crash = procs::run_and_wait(daemon, "start");
    ASSERT_FALSE(crash.ok());
    EXPECT_EQ(crash.error().text(), daemon + " start exited with exit code: 0xc0000005");

    auto missing = procs::run_and_wait("C:\\Nowhere\\FerntrackerDaemon.exe", "install");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().win32_code(), win::ERROR_PATH_NOT_FOUND);
    auto no_file = procs::run_and_wait(in(kFolder, "Missing.exe"), "install");
    ASSERT_FALSE(no_file.ok());
    EXPECT_EQ(
        no_file.error().text(),
        "starting " + in(kFolder, "Missing.exe") + " install: The system cannot find the file specified. (os error 2)");
}

TEST(ExitStatusText, DecimalOrHexadecimalByTheHighestBit) {
    EXPECT_EQ(procs::exit_status_text(1), "exit code: 1");
    EXPECT_EQ(procs::exit_status_text(0x7FFFFFFFu), "exit code: 2147483647");
    EXPECT_EQ(procs::exit_status_text(0xC000013Au), "exit code: 0xc000013a");
}

TEST_F(Procs, FindsOnlyProductProgramsOfTheFolderInAnyLetterCase) {
    install_product("C:\\Other");
    auto mine = start_app(kFolder);
    auto other = start_app("C:\\Other");
    EXPECT_EQ(procs::find_product_processes(kFolder), std::vector<std::uint32_t>{mine.pid()});
    EXPECT_EQ(procs::find_product_processes("c:\\PROGRAM FILES\\FERNTRACKER"), std::vector<std::uint32_t>{mine.pid()});
    EXPECT_TRUE(procs::find_product_processes("C:\\Program Files\\Ferntracker\\").empty()) << "the lengths differ";
    EXPECT_TRUE(procs::find_product_processes("C:\\Program Files").empty());
}

TEST_F(Procs, CloseAppWithoutAnAppIsFalseAtOnce) {
    const auto start = clock().now_ms();
    EXPECT_FALSE(procs::close_app(kFolder));
    EXPECT_EQ(clock().now_ms(), start) << "no wait when nothing runs";
    EXPECT_TRUE(journal("terminate").empty());
}

TEST_F(Procs, AppThatQuitsIsClosedWithoutTermination) {
    // Two seconds of real time for the app to go, however busy the machine is.
    use_scaled_clock(5);
    auto app = start_app(kFolder);
    EXPECT_TRUE(procs::close_app(kFolder));
    EXPECT_EQ(wait_end(app), 0u);
    EXPECT_TRUE(journal("terminate").empty());
    ASSERT_EQ(journal("post").size(), 1u);
    EXPECT_EQ(journal("post")[0].value("message", 0u), product::WM_KITAPP_QUIT);
}

TEST_F(Procs, AppThatIgnoresTheRequestIsTerminatedWithCodeOneAfterTheLimit) {
    use_scaled_clock();
    set_products({{"ui", {{"on_quit", "ignore"}}}});
    auto app = start_app(kFolder);
    const auto start = clock::current().now_ms();
    // The folder as another letter case writes it is the same folder.
    EXPECT_TRUE(procs::close_app("C:\\PROGRAM FILES\\ferntracker"));
    EXPECT_GE(clock::current().now_ms() - start, 10'000u);
    EXPECT_EQ(wait_end(app), 1u);
    EXPECT_EQ(journal("terminate").size(), 1u);
}

TEST_F(Procs, AppOfTheSameNameInAnotherFolderIsNeverEnded) {
    use_scaled_clock();
    set_products({{"ui", {{"on_quit", "ignore"}}}});
    install_product("C:\\Other");
    auto other = start_app("C:\\Other");
    // Its window is the app window there is: the request goes to it, but nothing of the folder runs.
    EXPECT_TRUE(procs::close_app(kFolder));
    EXPECT_EQ(win::WaitForSingleObject(other, 0).value(), win::WAIT_TIMEOUT);
    EXPECT_TRUE(journal("terminate").empty());
}

}  // namespace
}  // namespace ft
