#include "plat/testing/x_server.h"

#include "plat/screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ft::testing {

Result<std::unique_ptr<PrivateXServer>> PrivateXServer::start(std::string_view size) {
    int ready[2];
    if (::pipe(ready) != 0) return Error::msg("pipe failed");
    const std::string fd = std::to_string(ready[1]), screen = std::string(size) + "x24";
    // Made before the fork: the child only calls what is safe between fork and exec.
    const std::vector<const char*> argv{"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                                        screen.c_str(), "-nolisten",  "tcp",      nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return Error::msg("fork failed");
    }
    if (pid == 0) {
        // Xvfb writes its display number to the descriptor given once it takes connections.
        ::close(ready[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        ::execvp("Xvfb", const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(ready[1]);
    std::unique_ptr<PrivateXServer> server(new PrivateXServer);
    server->pid_ = pid;
    std::string number;
    for (;;) {
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, 20'000) <= 0) break;
        char c = 0;
        if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(ready[0]);
    if (number.empty()) return Error::msg("Xvfb did not start (is it installed?)");
    server->display_ = ":" + number;
    if (const char* before = std::getenv("DISPLAY")) server->display_before_ = before;
    ::setenv("DISPLAY", server->display_.c_str(), 1);
    return server;
}

PrivateXServer::~PrivateXServer() {
    if (display_before_) ::setenv("DISPLAY", display_before_->c_str(), 1);
    else ::unsetenv("DISPLAY");
    // The layer's connection moves to the display named now while this server still answers.
    screen::display_sync();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        (void)::waitpid(pid_, &status, 0);
    }
}

}  // namespace ft::testing
