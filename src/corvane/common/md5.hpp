#pragma once

#include <string>
#include <string_view>

namespace corvane::md5 {

// MD5 digest of the bytes as 32 lower-case hexadecimal digits.
std::string hex(std::string_view data);
// The first 8 digits: the form content and body hashes take.
std::string hex8(std::string_view data);

}  // namespace corvane::md5
