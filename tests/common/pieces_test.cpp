// Helpers that take their input or give their output in pieces must agree
// with their whole-text forms.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corvane/common/files.hpp"
#include "corvane/common/md5.hpp"
#include "corvane/common/text/text.hpp"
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

TEST(AtomicWriter, FilesLargerThanOneStretchHandedToTheDiskComeOutWhole) {
  // Past every few tens of megabytes the writer asks for what it wrote to
  // go to the disk; written and copied pieces on both sides of those points
  // must land where they belong.
  meshlore_test::TempDir t;
  std::string source_text;
  for (int i = 0; i < 4093; ++i) source_text.push_back(static_cast<char>('a' + i * 7 % 26));
  while (source_text.size() < (16u << 20)) source_text += source_text;  // no period of a power of two
  const std::string source = t.write("source", source_text);
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string target = t / "graph.json";
  std::string want;
  {
    files::AtomicWriter w(target);
    for (int round = 0; round < 3; ++round) {
      const std::string piece = source_text.substr(static_cast<std::size_t>(round) * 1000, 6 << 20);
      w.write(piece);
      want += piece;
      w.copy_from(fd, 12345, source_text.size() - 12345);
      want += source_text.substr(12345);
    }
    w.commit();
  }
  ::close(fd);
  const files::ReadResult got = files::read_regular_file(target);
  ASSERT_EQ(got.status, files::ReadStatus::Ok);
  EXPECT_TRUE(got.bytes == want);
}
