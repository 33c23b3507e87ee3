// Page ranges of about equal cost for the threads that lay out page text.

#include "pdf/PageRanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

TEST(PageRanges, BalancedByCostNotByCount) {
  struct Case {
    const char* Name;
    std::vector<double> Costs;
    int Workers;
    std::vector<int> Firsts;
  } cases[] = {
      {"even", {1, 1, 1, 1}, 2, {1, 3, 5}},
      {"heavy first page alone", {100, 1, 1, 1, 1}, 2, {1, 2, 6}},
      {"heavy last page alone", {1, 1, 1, 1, 100}, 2, {1, 5, 6}},
      {"heavy middle", {1, 1, 50, 1, 1, 1}, 2, {1, 4, 7}},
      {"form pages", {2.5, 2, 0.9, 4, 1, 2, 2, 1.3, 0.8, 0.9, 0.1, 0.4, 0.3, 0.3}, 2, {1, 5, 15}},
      {"three workers", {1, 1, 1, 1, 1, 1}, 3, {1, 3, 5, 7}},
      // Every range keeps a page, whatever the costs.
      {"all cost at the start", {100, 0, 0, 0}, 4, {1, 2, 3, 4, 5}},
      {"all cost at the end", {0, 0, 0, 100}, 3, {1, 3, 4, 5}},
      {"no cost", {0, 0, 0}, 2, {1, 2, 4}},
      {"more workers than pages", {1, 1}, 4, {1, 2, 3}},
      {"one worker", {3, 1}, 1, {1, 3}},
      {"no pages", {}, 2, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SplitPagesByCost(c.Costs, c.Workers), c.Firsts);
  }
}

}  // namespace
}  // namespace kv
