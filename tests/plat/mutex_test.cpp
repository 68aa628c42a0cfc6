#include "plat/mutex.h"
#include "plat/machine.h"
#include "plat/security.h"
#include "plat/testing/sim_machine.h"
#include "plat/token.h"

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

// A namespace bound to the Administrators group, made for the system and the administrators only.
class PrivateNamespace : public Mutex {
protected:
    static BoundaryDescriptor admins_boundary() {
        auto boundary = CreateBoundaryDescriptorW("Boundary", 0).value();
        EXPECT_TRUE(AddSIDToBoundaryDescriptor(boundary, ConvertStringSidToSidW(ADMINISTRATORS_SID).value()).ok());
        return boundary;
    }
    static Result<NamespaceHandle> create(std::string_view alias,
                                          std::string_view sddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)") {
        auto sd = ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1).value();
        const SECURITY_ATTRIBUTES attributes{sizeof_security_attributes, &sd, false};
        return CreatePrivateNamespaceW(&attributes, admins_boundary(), alias);
    }
    static std::uint32_t code_of(const Result<NamespaceHandle>& r) {
        return r ? 0u : r.error().win32_code().value_or(0);
    }
};

TEST_F(PrivateNamespace, OnlyMembersOfTheBoundaryMakeOrOpenItAndItsObjects) {
    // A standard user can neither make the namespace nor, once an administrator made it, open it;
    // the name he can make is a plain one, not the lock in the namespace.
    run_as_user(false);
    EXPECT_EQ(code_of(create("A")), ERROR_ACCESS_DENIED);
    run_as_user(true);
    auto made = create("A");
    ASSERT_TRUE(made.ok());
    run_as_user(false);
    EXPECT_EQ(code_of(OpenPrivateNamespaceW(admins_boundary(), "B")), ERROR_ACCESS_DENIED);
    auto plain = CreateMutexW("B\\Lock", false);
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->already_existed());

    // Administrators and the system: a second creation finds it, opening it names the same objects.
    run_as_user(true);
    auto lock = CreateMutexW("A\\Lock", false);
    ASSERT_TRUE(lock.ok());
    EXPECT_FALSE(lock->already_existed());
    EXPECT_EQ(code_of(create("B")), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(code_of(create("A")), ERROR_INVALID_PARAMETER);  // the alias is in use in this process
    run_as_system();
    auto opened = OpenPrivateNamespaceW(admins_boundary(), "B");
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(CreateMutexW("B\\Lock", false).value().already_existed());

    // Another boundary is another namespace, whatever its name. Only making it needs the caller
    // within the boundary; anyone its list grants opens it ("Object Namespaces").
    auto other = CreateBoundaryDescriptorW("Boundary", 0).value();
    ASSERT_TRUE(AddSIDToBoundaryDescriptor(other, ConvertStringSidToSidW(user_sid()).value()).ok());
    EXPECT_EQ(code_of(OpenPrivateNamespaceW(other, "C")), ERROR_FILE_NOT_FOUND);  // not made yet
    EXPECT_EQ(code_of(CreatePrivateNamespaceW(nullptr, other, "C")), ERROR_ACCESS_DENIED);  // not in it
    run_as_user(false);
    auto users_own = CreatePrivateNamespaceW(nullptr, other, "C");
    ASSERT_TRUE(users_own.ok());
    auto users_lock = CreateMutexW("C\\Lock", false);
    ASSERT_TRUE(users_lock.ok());
    EXPECT_FALSE(users_lock->already_existed());
    run_as_system();  // outside the boundary, granted by the maker's default list
    auto from_outside = OpenPrivateNamespaceW(other, "D");
    ASSERT_TRUE(from_outside.ok()) << from_outside.error().text();
    EXPECT_TRUE(CreateMutexW("D\\Lock", false).value().already_existed());
}

TEST_F(PrivateNamespace, ItsDescriptorDecidesWhoOpensIt) {
    run_as_system();
    auto made = create("A", "D:P(A;;GA;;;SY)");
    ASSERT_TRUE(made.ok());
    run_as_user(true);
    EXPECT_EQ(code_of(OpenPrivateNamespaceW(admins_boundary(), "B")), ERROR_ACCESS_DENIED);
    run_as_system();
    EXPECT_TRUE(OpenPrivateNamespaceW(admins_boundary(), "B").ok());
}

// CreatePrivateNamespace: "After the namespace handle is closed, subsequent calls to
// OpenPrivateNamespace fail, but all operations on objects in the namespace succeed." The maker's
// close ends the namespace for every later open, whoever else has it open; a namespace made again
// is another one, whose objects are not the earlier one's.
TEST_F(PrivateNamespace, FoundOnlyWhileItsMakersHandleIsOpenAndGoneAfterARestart) {
    run_as_user(true);
    EXPECT_EQ(code_of(OpenPrivateNamespaceW(admins_boundary(), "A")), ERROR_FILE_NOT_FOUND);
    auto made = create("A");
    ASSERT_TRUE(made.ok());
    auto opened = OpenPrivateNamespaceW(admins_boundary(), "B");
    ASSERT_TRUE(opened.ok());
    auto lock = CreateMutexW("A\\Lock", false);
    ASSERT_TRUE(lock.ok());
    ASSERT_EQ(WaitForSingleObject(*lock, 0).value(), WAIT_OBJECT_0);
    ASSERT_TRUE(ClosePrivateNamespace(*made, 0).ok());
    EXPECT_EQ(ClosePrivateNamespace(*made, 0).error().win32_code(), ERROR_INVALID_HANDLE);

    EXPECT_EQ(code_of(OpenPrivateNamespaceW(admins_boundary(), "C")), ERROR_FILE_NOT_FOUND);
    // The earlier namespace's object, through the handle that opened it, is the one still owned.
    auto same = CreateMutexW("B\\Lock", false);
    ASSERT_TRUE(same.ok());
    EXPECT_TRUE(same->already_existed());
    EXPECT_EQ(NtQueryMutant(*same).value().CurrentCount, 0);
    // Made again: a namespace of its own, the name in it free.
    auto again = create("A");
    ASSERT_TRUE(again.ok()) << again.error().text();
    auto fresh = CreateMutexW("A\\Lock", false);
    ASSERT_TRUE(fresh.ok());
    EXPECT_FALSE(fresh->already_existed());
    EXPECT_EQ(code_of(create("C")), ERROR_ALREADY_EXISTS);

    ASSERT_TRUE(machine::restart().ok());
    EXPECT_EQ(code_of(OpenPrivateNamespaceW(admins_boundary(), "C")), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(create("C").ok());
}

TEST_F(PrivateNamespace, FaultRuleFailsIt) {
    run_as_user(true);
    ASSERT_TRUE(machine::add_fault({{"op", "namespace"}, {"match", "Boundary"}, {"error", 8}, {"times", 1}}).ok());
    EXPECT_EQ(code_of(create("A")), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(create("A").ok());
}

}  // namespace
}  // namespace ft
