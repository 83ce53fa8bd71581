#pragma once
// The value at fraction `p` (0...1) of the sorted values, nearest rank; -1 when there are none.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace kiv::bench {

inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace kiv::bench
