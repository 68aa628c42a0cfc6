// Named mutexes shared by every process of the simulated machine ("Global\FerntrackerSetup").
// The mutex exists while any process holds a handle to it; a handle is never inherited by a
// started program. A mutex whose owner ended without releasing it is abandoned: the next wait
// gets it with WAIT_ABANDONED.
//
// Private namespaces: a namespace is named by its boundary descriptor (a name and SIDs) and is found
// only while its creator's handle is open (closed, or its process ended, it can no longer be opened,
// and a new one of that boundary may be made, whose objects are others); a restart forgets it. Only
// a caller whose token holds every SID of the boundary may create it; anyone whom its descriptor
// grants may open it. The process that created or opened it names objects in it as
// "<alias prefix>\<name>"; the alias is the process's own, so nobody else can make an object under
// it, and objects named through a handle stay those of the namespace it opened.
#pragma once

#include "plat/errors.h"
#include "plat/result.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ft::win {

inline constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr std::uint32_t WAIT_OBJECT_0 = 0;
inline constexpr std::uint32_t WAIT_ABANDONED = 0x80;
inline constexpr std::uint32_t WAIT_TIMEOUT = 258;
inline constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;

class MutexHandle {
public:
    MutexHandle();
    MutexHandle(MutexHandle&&) noexcept;
    MutexHandle& operator=(MutexHandle&&) noexcept;
    ~MutexHandle();
    bool valid() const { return state_ != nullptr; }
    // True when CreateMutexW found the mutex already there (GetLastError() == ERROR_ALREADY_EXISTS).
    bool already_existed() const;

    struct State;
    explicit MutexHandle(std::unique_ptr<State> state);
    State* state() const { return state_.get(); }
    std::unique_ptr<State> take_state();

private:
    std::unique_ptr<State> state_;
};

struct SecurityDescriptor;

inline constexpr std::uint32_t MUTEX_ALL_ACCESS = 0x001F0001u;

// CreateMutexW(security attributes, initial_owner, name). A name "<alias prefix>\<name>" whose
// alias is one of this process's open private namespaces names a mutex in that namespace; the
// handle's already_existed() tells whether it was there before. A new mutex keeps `descriptor` (none: its creator's default, which
// lets LocalSystem, Administrators and the creator open it); opening an existing one that its
// list does not open to the caller fails with ERROR_ACCESS_DENIED, as does a descriptor whose
// owner the caller may not set (ERROR_INVALID_OWNER). With a fault rule on "mutex" it fails with
// the rule's code.
Result<MutexHandle> CreateMutexW(std::string_view name, bool initial_owner,
                                 const SecurityDescriptor* descriptor = nullptr);
// Waits at most `timeout_ms` (INFINITE to wait for ever) on the process clock: WAIT_OBJECT_0,
// WAIT_ABANDONED (owned now; the previous owner died) or WAIT_TIMEOUT. A thread that owns the
// mutex may wait again (recursive ownership).
Result<std::uint32_t> WaitForSingleObject(MutexHandle& mutex, std::uint32_t timeout_ms);

inline constexpr std::uint32_t MUTANT_QUERY_STATE = 0x0001u;

// OpenMutexW(desired access, inherit, name): ERROR_FILE_NOT_FOUND when no mutex of that name
// exists, ERROR_ACCESS_DENIED when its list does not grant the access asked for. The handle has
// only that access.
Result<MutexHandle> OpenMutexW(std::uint32_t desired_access, bool inherit, std::string_view name);

// NtQueryMutant(MutantBasicInformation): CurrentCount is 1 when nobody owns the mutex and 0 or
// below while a thread owns it; AbandonedState tells that its last owner ended without releasing
// it. The handle needs MUTANT_QUERY_STATE (else ERROR_ACCESS_DENIED).
struct MUTANT_BASIC_INFORMATION {
    std::int32_t CurrentCount = 1;
    bool OwnedByCaller = false;
    bool AbandonedState = false;
};
Result<MUTANT_BASIC_INFORMATION> NtQueryMutant(MutexHandle& mutex);

// GetSecurityInfo(SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION) of a mutex: its owner as its
// creator set it (the caller's default owner when none was given). The handle needs READ_CONTROL
// (else ERROR_ACCESS_DENIED); ERROR_INVALID_PARAMETER for another object type or information.
Result<SecurityDescriptor> GetSecurityInfo(MutexHandle& mutex, std::uint32_t object_type,
                                           std::uint32_t security_information);
Status ReleaseMutex(MutexHandle& mutex);
Status CloseHandle(MutexHandle& mutex);

// --- Private namespaces.
inline constexpr std::uint32_t PRIVATE_NAMESPACE_FLAG_DESTROY = 0x1;

// CreateBoundaryDescriptorW and AddSIDToBoundaryDescriptor: the boundary's name and its SIDs.
struct BoundaryDescriptor {
    std::string name;
    std::vector<std::string> sids;  // text form
};
// ERROR_INVALID_PARAMETER for an empty name or flags other than 0.
Result<BoundaryDescriptor> CreateBoundaryDescriptorW(std::string_view name, std::uint32_t flags);
// ERROR_INVALID_SID for bytes that are no SID.
Status AddSIDToBoundaryDescriptor(BoundaryDescriptor& boundary, std::span<const std::uint8_t> sid);

class NamespaceHandle {
public:
    NamespaceHandle();
    NamespaceHandle(NamespaceHandle&&) noexcept;
    NamespaceHandle& operator=(NamespaceHandle&&) noexcept;
    ~NamespaceHandle();  // ClosePrivateNamespace(0)
    bool valid() const { return state_ != nullptr; }

    struct State;
    explicit NamespaceHandle(std::unique_ptr<State> state);
    std::unique_ptr<State> take_state();

private:
    std::unique_ptr<State> state_;
};

struct SECURITY_ATTRIBUTES;

// CreatePrivateNamespaceW: ERROR_ACCESS_DENIED when the caller's token lacks a SID of the
// boundary, ERROR_ALREADY_EXISTS when a namespace of that boundary exists, ERROR_INVALID_PARAMETER
// for an empty boundary or alias, or an alias this process already uses; ERROR_INVALID_OWNER as
// CreateMutexW. The namespace keeps the attributes' descriptor (none: its creator's default). A
// fault rule on "namespace" makes it fail with the rule's code.
Result<NamespaceHandle> CreatePrivateNamespaceW(const SECURITY_ATTRIBUTES* attributes,
                                                const BoundaryDescriptor& boundary, std::string_view alias_prefix);
// OpenPrivateNamespaceW: ERROR_ACCESS_DENIED when the namespace's descriptor does not grant the
// caller (a caller outside the boundary included), ERROR_FILE_NOT_FOUND when no such namespace
// exists or its creator's handle is closed, ERROR_INVALID_PARAMETER as above.
Result<NamespaceHandle> OpenPrivateNamespaceW(const BoundaryDescriptor& boundary, std::string_view alias_prefix);
// Frees the alias. The creator's close ends the namespace for every later open and creation; the
// objects in it live on while their handles are open.
Status ClosePrivateNamespace(NamespaceHandle& handle, std::uint32_t flags);

}  // namespace ft::win
