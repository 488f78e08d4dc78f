// The one writer of the symbol index: the same bytes into text and into a
// file however many pieces the file takes, and members spliced in from a
// scratch copy placed as if laid out here.
#include "corvane/mapsmith/graph_format/symbol_index.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "corvane/common/files.hpp"
#include "corvane/mapsmith/graph_format/graph_layout.hpp"
#include "support/fixture.hpp"

using namespace corvane::mapsmith;

namespace {

// Runs fill against a writer over a fresh index.json in t and returns the bytes found at that path
// after the commit. count, when given, receives what finish() returned, so a test can check the
// member count and the bytes from one run.
std::string written_to_file(const meshlore_test::TempDir& t, const std::function<void(SymbolIndexWriter&)>& fill,
                            std::size_t* count = nullptr) {
  const std::string path = t / "index.json";
  corvane::files::AtomicWriter file(path);
  SymbolIndexWriter w(file);
  fill(w);
  // finish() completes the object and commit() puts the file in place, so they run in this order,
  // and the file is read back only after both.
  const std::size_t n = w.finish();
  if (count) *count = n;
  file.commit();
  return meshlore_test::read_file(path);
}

}  // namespace

TEST(SymbolIndexWriter, TextAndFileAgreeAcrossPieces) {
  meshlore_test::TempDir t;
  // Enough entries for several pieces, with text that must be escaped.
  std::vector<std::string> ids;
  // Each id holds a two-byte UTF-8 letter and a double quote. The number in it keeps the ids
  // distinct, so the parsed object must have as many members as there are ids.
  for (int i = 0; i < 20000; ++i)
    ids.push_back("src/caf\xC3\xA9_" + std::to_string(i) + ".py::f\"" + std::to_string(i));
  const auto fill = [&](SymbolIndexWriter& w) {
    for (std::size_t i = 0; i < ids.size(); ++i)
      w.add({ids[i], static_cast<int64_t>(i), static_cast<int64_t>(i) + 3, "0badf00d", "high", "src/a\tb.py"});
  };
  // The same fill runs twice, once into memory and once through a file, so a difference can only
  // come from where the writer sends its bytes.
  SymbolIndexWriter text;
  fill(text);
  EXPECT_EQ(text.finish(), ids.size());
  std::size_t count = 0;
  const std::string file = written_to_file(t, fill, &count);
  EXPECT_EQ(count, ids.size());
  // More than 2 MiB (2,097,152 bytes) has to come out. A smaller result might fit in one piece and
  // leave the joins between pieces untested.
  EXPECT_GT(file.size(), std::size_t{2} << 20);
  EXPECT_EQ(file, text.text());
  const auto parsed = nlohmann::json::parse(file);
  ASSERT_EQ(parsed.size(), ids.size());
  EXPECT_EQ(parsed[ids[7]]["line_end"], 10);
  EXPECT_EQ(parsed[ids[7]]["path"], "src/a\tb.py");
  EXPECT_EQ(file.substr(0, 2), "{\"");
}

TEST(SymbolIndexWriter, SplicedMembersStandWhereAddedOnesWould) {
  meshlore_test::TempDir t;
  const SymbolEntry a{"a.py::f", 1, 2, "00000001", "high", "a.py"};
  const SymbolEntry b{"b.py::g", 3, 4, "00000002", "medium", "b.py"};
  const SymbolEntry c{"c.py::h", 5, 6, "00000003", "low", "c.py"};
  SymbolIndexWriter direct;
  // The expected bytes come from plain add() calls, so each mix of add() and splice() below is
  // held to the same text.
  for (const auto& e : {a, b, c}) direct.add(e);
  direct.finish();
  // A splice first, then an added member; and an added member, a splice of
  // nothing, then a splice.
  std::string laid;
  // The last argument says whether the member is the first in its own string: a is, b follows it.
  append_index_entry(laid, a, true);
  append_index_entry(laid, b, false);
  EXPECT_EQ(written_to_file(t,
                            [&](SymbolIndexWriter& w) {
                              // The count is passed beside the callback, which does nothing but
                              // copy bytes. The add() after it must still separate c from the
                              // spliced b.
                              w.splice(2, [&](corvane::files::AtomicWriter& f) { f.write(laid); });
                              w.add(c);
                            }),
            direct.text());
  std::string later;
  // b counts as first here although a already stands in the file, so the separator between a and b
  // has to come from splice(), not from the copied text.
  append_index_entry(later, b, true);
  append_index_entry(later, c, false);
  EXPECT_EQ(written_to_file(t,
                            [&](SymbolIndexWriter& w) {
                              w.add(a);
                              // A splice of zero members must not call its callback, and must
                              // leave no stray separator before the next splice.
                              w.splice(0, [](corvane::files::AtomicWriter&) { FAIL() << "nothing to copy"; });
                              w.splice(2, [&](corvane::files::AtomicWriter& f) { f.write(later); });
                            }),
            direct.text());
  EXPECT_EQ(written_to_file(t, [](SymbolIndexWriter&) {}), "{}");
  SymbolIndexWriter into_text;
  // A splice copies into a file, so a writer made without one throws, even when the callback would
  // write nothing.
  EXPECT_THROW(into_text.splice(1, [](corvane::files::AtomicWriter&) {}), std::logic_error);
}

TEST(SymbolIndex, RepeatedIdKeepsItsFirstPlaceWithTheLaterValues) {
  SymbolIndex index;
  index.put("a::f", {1, 2, "h1", "high", "a"});
  index.put("b::g", {3, 4, "h2", "high", "b"});
  index.put("a::f", {5, 6, "h3", "low", "a"});
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(index.to_json(),
            "{\"a::f\": {\"line_start\": 5, \"line_end\": 6, \"body_hash\": \"h3\", \"confidence\": \"low\", \"path\": "
            "\"a\"}, \"b::g\": {\"line_start\": 3, \"line_end\": 4, \"body_hash\": \"h2\", \"confidence\": \"high\", "
            "\"path\": \"b\"}}");
  meshlore_test::TempDir t;
  corvane::files::AtomicWriter file(t / "i.json");
  // write() returns the number of members, not of put() calls, and its bytes must equal those of
  // to_json().
  EXPECT_EQ(index.write(file), 2u);
  file.commit();
  EXPECT_EQ(meshlore_test::read_file(t / "i.json"), index.to_json());
}
