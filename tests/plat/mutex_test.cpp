#include "plat/mutex.h"
#include "plat/testing/sim_machine.h"

#include <gtest/gtest.h>

#include <thread>

namespace ft {
namespace {

using namespace win;

class Mutex : public testing::SimMachine {};

TEST_F(Mutex, ExistsWhileAHandleIsOpen) {
    auto first = CreateMutexW("Global\\FerntrackerSetup", false);
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(first->already_existed());
    {
        auto second = CreateMutexW("Global\\FerntrackerSetup", false);
        ASSERT_TRUE(second.ok());
        EXPECT_TRUE(second->already_existed());
    }
    // Names are case-sensitive, as kernel object names are.
    EXPECT_FALSE(CreateMutexW("Global\\fernTrackerSetup", false).value().already_existed());
    ASSERT_TRUE(CloseHandle(*first).ok());
    EXPECT_FALSE(CreateMutexW("Global\\FerntrackerSetup", false).value().already_existed());
}

TEST_F(Mutex, TimedWaitTimesOutOnTheClockWithoutSleeping) {
    auto holder = CreateMutexW("Global\\Ferntracker-Config", false).value();
    ASSERT_EQ(WaitForSingleObject(holder, 10'000).value(), WAIT_OBJECT_0);
    // Ownership is recursive for the owning thread.
    ASSERT_EQ(WaitForSingleObject(holder, 0).value(), WAIT_OBJECT_0);

    std::uint32_t outcome = 0;
    std::uint64_t waited = 0;
    std::thread other([&] {
        auto waiter = CreateMutexW("Global\\Ferntracker-Config", false).value();
        const auto t0 = GetTickCount64();
        outcome = WaitForSingleObject(waiter, 10'000).value();
        waited = GetTickCount64() - t0;
    });
    other.join();
    EXPECT_EQ(outcome, WAIT_TIMEOUT);
    EXPECT_EQ(waited, 10'000u);

    ASSERT_TRUE(ReleaseMutex(holder).ok());
    ASSERT_TRUE(ReleaseMutex(holder).ok());
    EXPECT_EQ(ReleaseMutex(holder).error().win32_code(), ERROR_NOT_OWNER);
    auto later = CreateMutexW("Global\\Ferntracker-Config", false).value();
    EXPECT_EQ(WaitForSingleObject(later, 10'000).value(), WAIT_OBJECT_0);
}

TEST_F(Mutex, FaultRuleFailsTheCreation) {
    ASSERT_TRUE(machine::add_fault({{"op", "mutex"}, {"match", "Global\\FerntrackerSetup"}, {"error", 5}}).ok());
    auto m = CreateMutexW("Global\\FerntrackerSetup", false);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().win32_code(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CreateMutexW("Global\\Other", false).ok());
}

}  // namespace
}  // namespace ft
