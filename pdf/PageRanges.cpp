#include "pdf/PageRanges.h"

#include <algorithm>

namespace kv {

std::vector<int> SplitPagesByCost(const std::vector<double>& costs, int workers) {
  const int pages = static_cast<int>(costs.size());
  workers = std::clamp(workers, 1, std::max(pages, 1));
  // sums[i]: cost of pages 1..i.
  std::vector<double> sums(costs.size() + 1, 0);
  for (size_t i = 0; i < costs.size(); ++i) sums[i + 1] = sums[i] + std::max(costs[i], 0.0);
  const double total = sums.back();

  std::vector<int> firsts{1};
  for (int w = 1; w < workers; ++w) {
    const double share = total * w / workers;
    // The range before ends after page `last`; leave at least one page for
    // each range still to come.
    const int lowest = firsts.back();
    const int highest = pages - (workers - w);
    int last = static_cast<int>(std::lower_bound(sums.begin(), sums.end(), share) - sums.begin());
    if (last > 0 &&
        share - sums[static_cast<size_t>(last - 1)] < sums[static_cast<size_t>(last)] - share)
      --last;
    firsts.push_back(std::clamp(last, lowest, highest) + 1);
  }
  firsts.push_back(pages + 1);
  return firsts;
}

}  // namespace kv
