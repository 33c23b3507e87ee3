#pragma once
// Splits a document's pages into contiguous ranges of about equal cost, one
// per worker, so that the ranges laid out side by side finish at about the
// same time.

#include <vector>

namespace kv {

// The first page of each range (pages count from 1), then the page after the
// last: `workers` ranges, none empty, for at least as many pages as workers.
// Each range ends where its cost comes nearest to its share of the whole.
std::vector<int> SplitPagesByCost(const std::vector<double>& costs, int workers);

}  // namespace kv
