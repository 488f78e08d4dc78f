#pragma once

#include <string>
#include <string_view>

namespace corvane::md5 {

// MD5 digest of the bytes as 32 lower-case hexadecimal digits.
std::string hex(std::string_view data);
// The first 8 digits: the form content and body hashes take.
std::string hex8(std::string_view data);

// The same digest over text given in pieces, so that a caller need not join
// them first.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void update(std::string_view data);
  // Ends the digest; the hasher is not used after this.
  std::string hex();
  std::string hex8() { return hex().substr(0, 8); }

 private:
  void* ctx_;
};

}  // namespace corvane::md5
