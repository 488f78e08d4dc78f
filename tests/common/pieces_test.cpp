// Helpers that take their input or give their output in pieces must agree
// with their whole-text forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corvane/common/files.hpp"
#include "corvane/common/md5.hpp"
#include "corvane/common/text.hpp"
#include "support/fixture.hpp"

namespace files = corvane::files;

TEST(Md5Hasher, PiecesGiveTheDigestOfTheJoinedText) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {""}, {"The quick brown fox ", "jumps over ", "", "the lazy dog"}, {"caf\xC3\xA9", "\n", "\xE2\x82\xAC"}};
  for (const auto& pieces : cases) {
    corvane::md5::Hasher h;
    std::string joined;
    for (const auto& p : pieces) {
      h.update(p);
      joined += p;
    }
    EXPECT_EQ(h.hex(), corvane::md5::hex(joined)) << joined;
  }
}

TEST(DecodeInPlace, SameAsDecodingACopyWhateverTheBufferHeldBefore) {
  const std::vector<std::string> cases = {"",
                                          "plain\n",
                                          "a\r\nb\rc\n\r\n",
                                          "bad \xFF\xFE byte\r\n",
                                          "\r\xFF\n split by a dropped byte",
                                          "\xEF\xBB\xBF" "bom\r",
                                          "trail \xE2\x82"};
  std::string buffer = std::string(64, 'x') + "\r\n";
  for (const auto& c : cases) {
    buffer.assign(c);
    corvane::text::decode_file_bytes_in_place(buffer);
    EXPECT_EQ(buffer, corvane::text::decode_file_bytes(c));
  }
}

TEST(AtomicWriter, CommitPutsThePiecesInPlaceAndADroppedWriterChangesNothing) {
  meshlore_test::TempDir t;
  const std::string target = t.write("graph.json", "old");
  {
    files::AtomicWriter w(target);
    w.write("half of a ");
    // Dropped before commit, as when a scan fails midway.
  }
  EXPECT_EQ(meshlore_test::read_file(target), "old");
  {
    files::AtomicWriter w(target);
    w.write("new ");
    w.write("");
    w.write("text");
    w.commit();
    EXPECT_THROW(w.write("more"), std::runtime_error);
  }
  EXPECT_EQ(meshlore_test::read_file(target), "new text");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(t.path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
  EXPECT_THROW(files::AtomicWriter(t.path()), std::runtime_error);
}
