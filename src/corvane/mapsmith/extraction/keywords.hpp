// Keywords: identifier keywords of a declared name, and the keyword list of a
// whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/regex.hpp"
#include "corvane/common/text/string_index.hpp"

namespace corvane::mapsmith {

namespace decl {
struct CFile;
}

// Splits an identifier at camel-case and snake-case boundaries.
std::vector<std::string> split_camel(std::string_view name);
// Up to 10 keyword tokens of an identifier into `out`, replacing what it
// held; its strings are reused.
void name_keywords_into(std::string_view name, std::vector<std::string>& out);
// Up to 80 keyword tokens of a file's text; `ext` is lower-cased with its dot.
// What a C-family `content` declares is shared with the file's other steps
// through `c_file`.
std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext, decl::CFile& c_file);

// An ordered list of distinct keyword tokens and the rule that admits them:
// lower-cased, underscores trimmed from both ends, at least 3 code points.
// Identifier keywords, file keywords and the syntax-tree scanner's keywords
// all accept their tokens through this one rule.
class KeywordTokens {
 public:
  // Once `limit` tokens are in, later ones could never be taken: they are
  // ignored, and full() tells a caller it may stop looking.
  explicit KeywordTokens(std::size_t limit = SIZE_MAX) : limit_(limit) {}

  void add(std::string_view word);
  // The whole name first, then its camel-case words.
  void add_name(std::string_view name);

  const std::vector<std::string>& tokens() const { return tokens_; }
  bool full() const { return tokens_.size() >= limit_; }
  // The first `limit` tokens; the collector is left empty.
  std::vector<std::string> take(std::size_t limit);

 private:
  // Whether `token` is in already; if not, it is added.
  bool insert(std::string_view token);

  std::size_t limit_;
  std::vector<std::string> tokens_;
  text::StringIndex index_;  // where each token is in tokens_
  std::string scratch_;  // the token being admitted, kept to reuse its buffer
};

// A route registration (decl::route_pat and its like: the method word in
// group 1, the path in group 2) as keywords: the method word, then each path
// segment with its parameter brackets removed. False once `kw` is full.
bool add_route_words(KeywordTokens& kw, const re::Match& m);

}  // namespace corvane::mapsmith
