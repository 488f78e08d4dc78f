// A mapsmith run over a small mixed-language project: the keywords, summary
// and relation edges each file node gets in the written graph.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fixture.hpp"

namespace {

using Strings = std::vector<std::string>;

TEST(MapsmithGraphText, KeywordsSummariesAndRelationsOfAMixedProject) {
  meshlore_test::TempDir t;
  // The route gives get, orders and order_id, the function adds list_orders and list, and the
  // docstring adds serves, order, over and http. A word already listed, such as orders, is not
  // added again.
  t.write("p/api/server.py",
          "\"\"\"Serves the order API over HTTP.\"\"\"\n"
          "import os\n"
          "from flask import Flask\n"
          "\n"
          "@app.get('/orders/{order_id}')\n"
          "def list_orders():\n"
          "    pass\n");
  t.write("p/web/client.ts",
          "/** Talks to the order service. */\n"
          "import { api } from './api'\n"
          "const fs = require('fs')\n"
          "export function fetchOrders() { return fetch('/api/orders/recent') }\n"
          "// see api/server.py\n");
  // There is no doc comment here, so the summary opens with the include line without its "#". The
  // quoted header yields both an includes and a references edge, though no such file is in the
  // project.
  t.write("p/native/codec.c",
          "#include \"native/codec.h\"\n"
          "struct Frame {\n"
          "};\n"
          "int decode_frame(char *buf) {\n"
          "    return 0;\n"
          "}\n");
  const auto r = meshlore_test::run(meshlore_test::bin("mapsmith") + " --root " + (t / "p") + " --out " +
                                    (t / "o/g.json"));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto graph = nlohmann::ordered_json::parse(meshlore_test::read_file(t / "o/g.json"));

  struct Expected {
    Strings keywords;
    std::string summary;
    std::vector<Strings> edges;  // to, rel
  };
  const std::map<std::string, Expected> expected = {
      {"api/server.py",
       {{"get", "orders", "order_id", "list_orders", "list", "serves", "order", "over", "http"},
        "Serves the order API over HTTP. Handles api server. Contains 1 function: list_orders.",
        {{"os", "imports"}, {"flask", "imports"}}}},
      {"web/client.ts",
       {{"fetchorders", "fetch", "orders", "talks", "order", "service", "api", "recent"},
        "Talks to the order service. Handles web client. Contains 1 function: fetchOrders.",
        {{"./api", "imports"}, {"fs", "requires"}, {"api/server.py", "references"}}}},
      {"native/codec.c",
       {{"decode_frame", "frame"},
        "include \"native/codec.h\". Handles native codec. Contains 2 functions/classes: Frame, decode_frame.",
        {{"native/codec.h", "includes"}, {"native/codec.h", "references"}}}},
  };

  std::map<std::string, std::vector<Strings>> edges_by_file;
  std::string last_from;
  for (const auto& e : graph["edges"]) {
    // Skipping before last_from is updated keeps a contains edge from splitting a file's block.
    if (e["rel"] == "contains") continue;
    const std::string from = e["from"];
    // A file's relation edges come as one block, in rule order.
    if (from != last_from) {
      EXPECT_EQ(edges_by_file.count(from), 0u) << from;
    }
    last_from = from;
    edges_by_file[from].push_back({e["to"], e["rel"]});
  }

  int files = 0;
  for (const auto& node : graph["nodes"]) {
    if (node["kind"] != "file") continue;
    ++files;
    const std::string id = node["id"];
    // Must stop the test here, since expected.at would throw for an unlisted id.
    ASSERT_TRUE(expected.count(id)) << id;
    const Expected& want = expected.at(id);
    EXPECT_EQ(node["keywords"].get<Strings>(), want.keywords) << id;
    EXPECT_EQ(node["summary"], want.summary) << id;
    // A file without relation edges gets an empty list from operator[], which then fails the
    // comparison.
    EXPECT_EQ(edges_by_file[id], want.edges) << id;
  }
  // The loop checks only nodes that are present; the count catches a missing file.
  EXPECT_EQ(files, 3);
}

}  // namespace
