#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "corvane/mapsmith/graph_format/records.hpp"

namespace {

using corvane::mapsmith::dedupe_edges;
using corvane::mapsmith::EdgeRecord;

// Many edges drawn from a small pool, so most are repeats and the table fills
// and probes past occupied slots; the first occurrences must come out in order.
TEST(DedupeEdges, ManyRepeatsKeepFirstOccurrences) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> from(0, 40), to(0, 300), rel(0, 3);
  const char* rels[] = {"imports", "requires", "contains", "references"};
  std::vector<EdgeRecord> in;
  for (int i = 0; i < 20000; ++i)
    in.push_back({"src/file" + std::to_string(from(rng)) + ".ts", "t" + std::to_string(to(rng)), rels[rel(rng)]});

  std::vector<EdgeRecord> want;
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  for (const EdgeRecord& e : in)
    if (seen.insert({e.from, e.to, e.rel}).second) want.push_back(e);

  EXPECT_EQ(dedupe_edges(in), want);
}

TEST(DedupeEdges, EndsSwappedOrEmptyAreDifferentEdges) {
  const std::vector<EdgeRecord> in = {{"a", "b", "imports"}, {"b", "a", "imports"}, {"", "ab", "imports"},
                                      {"ab", "", "imports"}, {"a", "b", ""},        {"b", "a", "imports"}};
  const std::vector<EdgeRecord> want(in.begin(), in.end() - 1);
  EXPECT_EQ(dedupe_edges(in), want);
}

}  // namespace
