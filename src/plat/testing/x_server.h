// A private X server (Xvfb) of a chosen screen size for one test, beside the test run's shared
// one: DISPLAY names it while it runs. Ending it puts DISPLAY back and moves the layer's
// connection there first, so that nothing of the process talks to a server that is gone.
//
//   auto server = testing::PrivateXServer::start("1600x1000");
//   ASSERT_TRUE(server.ok()) << server.error().text();
#pragma once

#include "plat/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ft::testing {

class PrivateXServer {
public:
    // Xvfb with one screen of `size` ("WIDTHxHEIGHT", 24-bit colour) on a display it picks itself.
    static Result<std::unique_ptr<PrivateXServer>> start(std::string_view size);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Its name, as DISPLAY gives it (":N").
    const std::string& display() const { return display_; }

private:
    PrivateXServer() = default;
    int pid_ = 0;
    std::string display_;
    std::optional<std::string> display_before_;
};

}  // namespace ft::testing
