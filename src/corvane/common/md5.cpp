#include "corvane/common/md5.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace corvane::md5 {

namespace {

// Fetched once: looking the algorithm up again for every digest costs more
// than hashing a short symbol body.
const EVP_MD* md5_algorithm() {
  static const EVP_MD* md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched ? fetched : EVP_md5();
  }();
  return md;
}

std::string to_hex(const unsigned char* digest, unsigned int len) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

EVP_MD_CTX* as_ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }


// One context for all whole-text digests of a thread: a digest through a
// context of its own allocates and frees it every time, and a scan makes
// one for every symbol body.
EVP_MD_CTX* reused_ctx() {
  thread_local const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  return ctx.get();
}

unsigned int digest_of(std::string_view data, unsigned char* digest) {
  EVP_MD_CTX* ctx = reused_ctx();
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx, md5_algorithm(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx, data.data(), data.size()) != 1 || EVP_DigestFinal_ex(ctx, digest, &len) != 1)
    throw std::runtime_error("MD5 digest failed");
  return len;
}

}  // namespace

std::string hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  return to_hex(digest, digest_of(data, digest));
}

// Eight hex digits are the first four bytes of the digest.
std::string hex8(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  digest_of(data, digest);
  return to_hex(digest, 4);
}

Hasher::Hasher() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(as_ctx(ctx_), md5_algorithm(), nullptr) != 1) {
    EVP_MD_CTX_free(as_ctx(ctx_));
    throw std::runtime_error("MD5 digest failed");
  }
}

Hasher::~Hasher() { EVP_MD_CTX_free(as_ctx(ctx_)); }

void Hasher::update(std::string_view data) {
  if (EVP_DigestUpdate(as_ctx(ctx_), data.data(), data.size()) != 1) throw std::runtime_error("MD5 digest failed");
}

std::string Hasher::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(as_ctx(ctx_), digest, &len) != 1) throw std::runtime_error("MD5 digest failed");
  return to_hex(digest, len);
}

}  // namespace corvane::md5
