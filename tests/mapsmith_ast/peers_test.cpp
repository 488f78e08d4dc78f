// The peer-name table: whole-name, case-insensitive patterns in a fixed order.
#include "corvane/mapsmith_ast/peers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ast = corvane::mapsmith_ast;

// Checks a table of name-pattern pairs and the edges built from it. The table is first probed
// directly by row number, with names it must accept and near misses it must refuse. The remaining
// tests pass lists of file ids through peer_edges, which turns the result of structural_peer_edges
// into plain strings. Whole lists are then compared, so the order of edges and repeated edges
// count as much as their presence.
TEST(PeerPairs, RowsAcceptWholeNamesInAnyCase) {
  const auto& rows = ast::peer_pairs();
  struct Case {
    std::size_t row;  // 1-based, as the table is read
    const char* first;
    const char* second;
  };
  // The row numbers are fixed here, so inserting or moving a row in the table shifts them. Row 22
  // appears three times to show the spellings its second name takes: "dependencies", "dep" and
  // "deps".
  const Case accepted[] = {{1, "routes", "MIDDLEWARE"}, {2, "Route", "middlewares"}, {3, "router", "middleware"},
                           {15, "AUTH", "guards"},      {17, "auth", "policies"},    {19, "handler", "routers"},
                           {20, "service", "repository"}, {20, "services", "repositories"}, {21, "service", "repos"},
                           {22, "routes", "dependencies"}, {22, "route", "dep"},       {22, "routes", "deps"}};
  for (const Case& c : accepted) {
    SCOPED_TRACE(std::to_string(c.row) + " " + c.first + " " + c.second);
    // The row number counts from one and the table from zero, so row 22 reads rows[21].
    EXPECT_TRUE(rows[c.row - 1].first.match(c.first));
    EXPECT_TRUE(rows[c.row - 1].second.match(c.second));
  }
  // Anchored at both ends: part of a name is not enough.
  EXPECT_FALSE(rows[0].first.match("myroutes"));
  EXPECT_FALSE(rows[0].first.match("routes2"));
  // Index 16 is row 17, which accepted "policies" above; the plural does not bring the singular
  // with it.
  EXPECT_FALSE(rows[16].second.match("policy"));
  EXPECT_FALSE(rows[19].second.match("repositorys"));
}

namespace {

// "from -> to" for each structural peer edge, in order.
std::vector<std::string> peer_edges(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& e : ast::structural_peer_edges(ids)) {
    // Checked here because callers see just the two ids. A mismatch is reported without stopping,
    // and the list is still built.
    EXPECT_EQ(e.rel, "structural_peer");
    out.push_back(e.from + " -> " + e.to);
  }
  return out;
}

}  // namespace

TEST(StructuralPeers, PairsWithinOneFolderBothWays) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    V ids;
    V expected;
  };
  // Files of one folder are paired in input order, and a matching pair gives its forward edge,
  // then its backward edge. In the repeated-id case (models, schema, models) the first and second
  // match, the second and third match, and the two equal names do not, which makes four edges with
  // nothing merged. In the extension case "auth.controller" and ".middleware" remain as whole
  // names and fit no pattern.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"no shared folder", {"a/routes.ts", "b/middleware.ts"}, {}},
      {"forward then backward", {"src/routes.ts", "src/middleware.ts"},
       {"src/routes.ts -> src/middleware.ts", "src/middleware.ts -> src/routes.ts"}},
      {"input order decides direction", {"src/middleware.ts", "src/routes.ts"},
       {"src/middleware.ts -> src/routes.ts", "src/routes.ts -> src/middleware.ts"}},
      {"names ignore case, folders do not", {"api/Auth.py", "api/GUARDS.py", "Api/routes.ts", "api/middleware.ts"},
       {"api/Auth.py -> api/GUARDS.py", "api/GUARDS.py -> api/Auth.py", "api/Auth.py -> api/middleware.ts",
        "api/middleware.ts -> api/Auth.py"}},
      {"top-level files share a folder", {"routes.py", "middlewares.py"},
       {"routes.py -> middlewares.py", "middlewares.py -> routes.py"}},
      {"first matching row only", {"src/route.ts", "src/middleware.ts"},
       {"src/route.ts -> src/middleware.ts", "src/middleware.ts -> src/route.ts"}},
      {"router pairs with middleware and handlers, then handlers with middleware",
       {"src/router.ts", "src/middleware.ts", "src/handlers.ts"},
       {"src/router.ts -> src/middleware.ts", "src/middleware.ts -> src/router.ts", "src/router.ts -> src/handlers.ts",
        "src/handlers.ts -> src/router.ts", "src/middleware.ts -> src/handlers.ts",
        "src/handlers.ts -> src/middleware.ts"}},
      {"repositories and repos", {"src/repositories.ts", "src/services.ts", "x/repos.ts", "x/service.ts"},
       {"src/repositories.ts -> src/services.ts", "src/services.ts -> src/repositories.ts",
        "x/repos.ts -> x/service.ts", "x/service.ts -> x/repos.ts"}},
      {"dependency names", {"s/routes.py", "s/deps.py", "s/dependencies.py", "s/dep.py"},
       {"s/routes.py -> s/deps.py", "s/deps.py -> s/routes.py", "s/routes.py -> s/dependencies.py",
        "s/dependencies.py -> s/routes.py", "s/routes.py -> s/dep.py", "s/dep.py -> s/routes.py"}},
      {"only the last extension goes",
       {"src/auth.controller.ts", "src/auth.service.ts", "src/Routes.TS", "src/.middleware"},
       {}},
      {"middleware and guard are no pair", {"x/routes.ts", "x/middleware.ts", "x/guard.ts"},
       {"x/routes.ts -> x/middleware.ts", "x/middleware.ts -> x/routes.ts", "x/routes.ts -> x/guard.ts",
        "x/guard.ts -> x/routes.ts"}},
      {"same stem is no pair, each pairs on its own", {"x/routes.ts", "x/routes.js", "x/middleware.ts"},
       {"x/routes.ts -> x/middleware.ts", "x/middleware.ts -> x/routes.ts", "x/routes.js -> x/middleware.ts",
        "x/middleware.ts -> x/routes.js"}},
      {"a repeated id pairs twice", {"a/models.py", "a/schema.py", "a/models.py"},
       {"a/models.py -> a/schema.py", "a/schema.py -> a/models.py", "a/schema.py -> a/models.py",
        "a/models.py -> a/schema.py"}},
      {"folders in order of first occurrence", {"b/view.py", "a/model.py", "b/serializers.py", "a/migrations.py"},
       {"b/view.py -> b/serializers.py", "b/serializers.py -> b/view.py", "a/model.py -> a/migrations.py",
        "a/migrations.py -> a/model.py"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(peer_edges(c.ids), c.expected);
  }
}

TEST(StructuralPeers, EveryRowLinksBothWays) {
  // One pair of names per row, the second name given first: each row must
  // accept its names in either order.
  const std::pair<const char*, const char*> rows[22] = {
      {"routes", "middleware"}, {"route", "middlewares"}, {"router", "middleware"}, {"route", "guards"},
      {"routes", "interceptor"}, {"controller", "services"}, {"handler", "middleware"}, {"handlers", "validator"},
      {"views", "serializer"}, {"view", "schemas"}, {"resolver", "guard"}, {"resolvers", "interceptors"},
      {"model", "schema"}, {"models", "migration"}, {"auth", "guard"}, {"auth", "permissions"},
      {"auth", "policies"}, {"auth", "middlewares"}, {"handlers", "router"}, {"service", "repository"},
      {"services", "repo"}, {"routes", "dependencies"}};
  for (const auto& [a, b] : rows) {
    SCOPED_TRACE(std::string(a) + " / " + b);
    // The names must not be null: the array above has a fixed size of 22, and leaving out a pair
    // without lowering that size would put null pointers here. The ids share the folder "f" but
    // differ in extension, so a match cannot depend on equal extensions.
    const std::string ida = std::string("f/") + a + ".ts", idb = std::string("f/") + b + ".py";
    // For the first row the input is f/middleware.py, f/routes.ts, so the match has to be found
    // with the names swapped, and the edge from middleware still comes first.
    EXPECT_EQ(peer_edges({idb, ida}), (std::vector<std::string>{idb + " -> " + ida, ida + " -> " + idb}));
  }
}
