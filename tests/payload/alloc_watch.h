// The largest single allocation made while a piece of code runs, so a test can show that reading
// stays bounded by what a container declares rather than by what its data would inflate to.
#pragma once

#include <cstddef>
#include <functional>

namespace ft::testing_alloc {

std::size_t largest_allocation_during(const std::function<void()>& run);

}  // namespace ft::testing_alloc
