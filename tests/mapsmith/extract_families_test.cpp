// The mapsmith program over a small project with one source file per
// language family that has a table-driven extractor.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixture.hpp"

// Runs the built program as a whole, so file discovery, the choice of extractor by extension and
// the JSON output are covered together with the extractors.
TEST(ExtractFamilies, MapsmithRecordsTheSymbolsOfEachFamily) {
  meshlore_test::TempDir t;
  const std::string root = std::string(MESHLORE_SOURCE_DIR) + "/tests/fixtures/families";
  const auto r =
      meshlore_test::run(meshlore_test::bin("mapsmith") + " --force-json --root " + root + " --out " + (t / "g.json"));
  // Without a successful run there is no graph worth parsing; the program's error output is shown
  // with the failure.
  ASSERT_EQ(r.status, 0) << r.err;
  const auto graph = nlohmann::ordered_json::parse(meshlore_test::read_file(t / "g.json"));
  std::vector<std::string> symbols;
  for (const auto& n : graph["nodes"]) {
    // This filter must come before the reads below: on a const JSON object, operator[] needs the
    // key to be present.
    if (n["kind"] != "symbol") continue;
    // Flattens a node to "id type start-end", with " exported" added only when the flag is true,
    // so local symbols end at the range.
    symbols.push_back(n["id"].get<std::string>() + " " + n["symbol_type"].get<std::string>() + " " +
                      std::to_string(n["line_start"].get<int>()) + "-" + std::to_string(n["line_end"].get<int>()) +
                      (n["exported"].get<bool>() ? " exported" : ""));
  }
  // Sorting makes the check independent of node order. It compares bytes, so upper case precedes
  // lower case: Repo and User come before load, and new entries below must follow that order.
  std::sort(symbols.begin(), symbols.end());
  // Lines count from zero. Outside PHP, the ends here are all the last line of the file, because
  // the fixed window is longer than these fixtures: adding a line to Cart.java moves all three of
  // its ends from 17. The PHP ends follow braces instead, so Loggable stops at 4 while
  // UserController runs to 12.
  EXPECT_EQ(symbols, (std::vector<std::string>{
                         "app/Main.kt::Repo model 2-8",
                         "app/Main.kt::User model 0-8",
                         "app/Main.kt::load use_case 5-8 exported",
                         "billing/Billing.cs::Billing model 4-13 exported",
                         "billing/Billing.cs::Charge use_case 6-13 exported",
                         "billing/Billing.cs::Log use_case 11-13",
                         "game/Hero.h::AHero model 4-19 exported",
                         "game/Hero.h::EWeapon model 14-19 exported",
                         "game/Hero.h::Fire use_case 10-19 exported",
                         "lib/invoice.rb::Billing model 0-10 exported",
                         "lib/invoice.rb::Invoice model 1-10 exported",
                         "lib/invoice.rb::self use_case 2-10 exported",
                         "lib/invoice.rb::total use_case 5-10 exported",
                         "native/buffer.c::buffer model 1-12 exported",
                         "native/buffer.c::grow use_case 5-12 exported",
                         "shop/Cart.java::Cart model 2-17 exported",
                         "shop/Cart.java::clear use_case 13-17 exported",
                         "shop/Cart.java::total use_case 10-17 exported",
                         "web/routes.php::Loggable model 2-4 exported",
                         "web/routes.php::UserController model 6-12 exported",
                         "web/routes.php::index use_case 8-11 exported",
                     }));
}
