// A simulated machine with the product's programs installed in C:\Program Files\Ferntracker and
// the caller elevated; every program still running at the end of a test is ended.
#pragma once

#include "plat/cmdline.h"
#include "plat/fs.h"
#include "plat/machine.h"
#include "plat/process.h"
#include "plat/testing/sim_machine.h"
#include "plat/window.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>

namespace ft::testing {

class ProductMachine : public SimMachine {
protected:
    static constexpr const char* kFolder = "C:\\Program Files\\Ferntracker";

    void SetUp() override {
        SimMachine::SetUp();
        run_as_user(true);
        install_product(kFolder);
    }

    void TearDown() override {
        end_all_programs();
        SimMachine::TearDown();
    }

    // The product's programs and libraries, as built, copied into `folder`.
    void install_product(const std::string& folder) {
        for (const char* name : {"FerntrackerDaemon.exe", "FerntrackerMessages.dll", "Ferntracker.exe",
                                 "FerntrackerUI.exe", "FerntrackerShell.dll"})
            install_program(std::string(FT_PRODUCT_PAYLOAD_DIR) + "/" + name, folder + "\\" + name);
    }

    static std::string in(const std::string& folder, const char* name) { return folder + "\\" + name; }

    void set_products(const nlohmann::json& products) {
        ASSERT_TRUE(machine::update_settings([&](nlohmann::json& s) { s["products"] = products; }).ok());
    }

    // Runs a program of the machine with one argument and gives its exit code.
    std::uint32_t run(const std::string& program, const std::string& argument) {
        auto p = win::CreateProcessW(program, cmdline::build({program, argument}), win::CREATE_NO_WINDOW);
        EXPECT_TRUE(p.ok()) << p.error().text();
        if (!p) return 0xFFFFFFFFu;
        EXPECT_TRUE(win::WaitForSingleObject(*p, win::INFINITE).ok());
        return win::GetExitCodeProcess(*p).value_or(0xFFFFFFFFu);
    }

    // Starts the app of `folder` and waits (in real time, briefly) until its window is there.
    win::ProcessHandle start_app(const std::string& folder, std::vector<std::string> args = {}) {
        const std::string program = in(folder, "FerntrackerUI.exe");
        args.insert(args.begin(), program);
        auto p = win::CreateProcessW(program, cmdline::build(args), 0);
        EXPECT_TRUE(p.ok()) << p.error().text();
        if (!p) return {};
        for (int i = 0; i < 5000 && !has_window(p->pid()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(has_window(p->pid()));
        return std::move(*p);
    }

    // Whether the program owns a window (the machine's window table, as ftsim shows it).
    static bool has_window(std::uint32_t pid) {
        auto all = machine::read_store("windows.json");
        if (!all || !all->contains("windows")) return false;
        for (auto& [hwnd, w] : (*all)["windows"].items())
            if (w.value("pid", 0u) == pid) return true;
        return false;
    }

    // Waits, in real time and briefly, for a program to end; its exit code.
    std::uint32_t wait_end(win::ProcessHandle& p) {
        EXPECT_EQ(win::WaitForSingleObject(p, win::INFINITE).value_or(win::WAIT_FAILED), win::WAIT_OBJECT_0);
        return win::GetExitCodeProcess(p).value_or(0xFFFFFFFFu);
    }

    // The journal entries of one kind.
    std::vector<nlohmann::json> journal(std::string_view kind) {
        std::vector<nlohmann::json> out;
        for (auto& e : machine::read_journal().value_or(std::vector<nlohmann::json>{}))
            if (e.value("kind", "") == kind) out.push_back(e);
        return out;
    }

    // Ends the machine's programs that still run (the snapshot checks each one's start time, so
    // a reused process id of the host is never hit).
    void end_all_programs() {
        auto running = win::CreateToolhelp32Snapshot();
        if (!running) return;
        for (const auto& p : *running) machine::kill_process(p.pid);
        for (int i = 0; i < 2000 && !win::CreateToolhelp32Snapshot().value_or(std::vector<win::ProcessEntry>{}).empty();
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

}  // namespace ft::testing
