// A fresh simulated machine for a test: a temporary machine folder made by machine::init, the
// environment of its default user (FT_MACHINE, FT_SID, ProgramData, APPDATA, LOCALAPPDATA,
// SystemRoot, ...), the headless display (FT_DISPLAY) and a virtual clock, all put back when the
// test ends; programs the test left
// running on the machine are ended. Usable by the tests of every area: link ft_plat_testing and
// derive the fixture.
//
//   class SettingsWrite : public ft::testing::SimMachine {};
//   TEST_F(SettingsWrite, ReplacesTheFile) { ... win::MoveFileExW(...) ...; clock().advance_ms(10'000); }
#pragma once

#include "plat/clock.h"
#include "plat/machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ft::testing {

class SimMachine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The spec the machine is made with; override to change users, consent or build.
    virtual machine::MachineSpec spec() const { return {}; }
    // The default spec with another Windows build (17134, the oldest the setup accepts, deletes
    // without POSIX semantics).
    static machine::MachineSpec on_build(std::uint32_t build) {
        machine::MachineSpec s;
        s.build = build;
        return s;
    }

    // The machine's folder and the host path of a Windows path in it.
    const std::string& machine_folder() const { return folder_; }
    std::string host(std::string_view windows_path) const;
    clock::VirtualClock& clock() { return *clock_; }

    // Runs as another identity from now on (the default user, not elevated, at the start), with
    // every privilege off, as a new token has them.
    void run_as(std::string_view sid, bool elevated);
    void run_as_user(bool elevated) { run_as(user_sid(), elevated); }
    void run_as_system() { run_as("S-1-5-18", true); }
    std::string user_sid() const;
    // Enables taking ownership, restore and backup for the identity the test runs as now (until
    // the next run_as): for a test acting as an administrator or LocalSystem on what a user shut
    // them out of. Fails the test when the identity does not hold them.
    void enable_privileges();

    // Copies a host program (e.g. a test helper) into the machine as `windows_path`.
    void install_program(const std::string& host_program, std::string_view windows_path);
    // Writes a file of the machine (parents made).
    void put_file(std::string_view windows_path, std::string_view bytes);

private:
    std::string folder_;
    std::shared_ptr<clock::VirtualClock> clock_;
    std::shared_ptr<clock::Clock> previous_clock_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
    void set_env(const std::string& name, const std::string& value);
};

}  // namespace ft::testing
