/*
 * Replaces this program's global operator new and delete with malloc and free; while
 * largest_allocation_during runs its callback, operator new keeps the largest size asked of it in
 * a shared atomic. The flag and the maximum are process-wide, so two watches must not overlap.
 */
#include "payload/alloc_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};
}  // namespace

// This test program's global allocation functions: plain malloc/free with one watch added.
void* operator new(std::size_t n) {
    if (watching.load(std::memory_order_relaxed)) {
        std::size_t seen = largest.load(std::memory_order_relaxed);
        // On failure compare_exchange_weak reloads seen, so the loop ends once the maximum already
        // stored is at least n.
        while (n > seen && !largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {}
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace ft::testing_alloc {

std::size_t largest_allocation_during(const std::function<void()>& run) {
    largest = 0;
    watching = true;
    run();
    watching = false;
    return largest.load();
}

}  // namespace ft::testing_alloc
