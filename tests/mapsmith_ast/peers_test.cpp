// The peer-name table: whole-name, case-insensitive patterns in a fixed order.
#include "corvane/mapsmith_ast/peers.hpp"

#include <gtest/gtest.h>

namespace ast = corvane::mapsmith_ast;

TEST(PeerPairs, RowsAcceptWholeNamesInAnyCase) {
  const auto& rows = ast::_PEER_PAIRS();
  struct Case {
    std::size_t row;  // 1-based, as the table is read
    const char* first;
    const char* second;
  };
  const Case accepted[] = {{1, "routes", "MIDDLEWARE"}, {2, "Route", "middlewares"}, {3, "router", "middleware"},
                           {15, "AUTH", "guards"},      {17, "auth", "policies"},    {19, "handler", "routers"},
                           {20, "service", "repository"}, {20, "services", "repositories"}, {21, "service", "repos"},
                           {22, "routes", "dependencies"}, {22, "route", "dep"},       {22, "routes", "deps"}};
  for (const Case& c : accepted) {
    SCOPED_TRACE(std::to_string(c.row) + " " + c.first + " " + c.second);
    EXPECT_TRUE(rows[c.row - 1].first.match(c.first));
    EXPECT_TRUE(rows[c.row - 1].second.match(c.second));
  }
  // Anchored at both ends: part of a name is not enough.
  EXPECT_FALSE(rows[0].first.match("myroutes"));
  EXPECT_FALSE(rows[0].first.match("routes2"));
  EXPECT_FALSE(rows[16].second.match("policy"));
  EXPECT_FALSE(rows[19].second.match("repositorys"));
}
