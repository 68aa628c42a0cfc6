// The 99th percentile of a set of timings (linear between the two nearest ranks), for
// ComputeStatistics over repetitions and for the per-iteration times a benchmark keeps itself.
#pragma once

#include <algorithm>
#include <vector>

namespace ft::bench {

inline double p99(const std::vector<double>& v) {
    if (v.empty()) return 0;
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    const double rank = 0.99 * static_cast<double>(s.size() - 1);
    const auto lo = static_cast<std::size_t>(rank);
    const std::size_t hi = std::min(lo + 1, s.size() - 1);
    return s[lo] + (s[hi] - s[lo]) * (rank - static_cast<double>(lo));
}

}  // namespace ft::bench
