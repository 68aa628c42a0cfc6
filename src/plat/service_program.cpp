#include "plat/service_program.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>

namespace ft::win {

namespace {

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void accept_stop_requests() {
    // Blocked, the request waits to be taken by sigwait instead of ending the program; threads
    // started later inherit the mask.
    sigset_t set = stop_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void wait_for_stop_request() {
    sigset_t set = stop_set();
    int sig = 0;
    while (sigwait(&set, &sig) != 0 || sig != SIGTERM) {}
}

}  // namespace ft::win
