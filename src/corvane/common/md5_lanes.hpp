// MD5 of many texts at once: the body hashes of a file's symbols are many
// short, independent digests, which vector lanes compute side by side.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::md5 {

// `hex8` of each text, in order. The same digests as `hex8`, computed eight
// at a time where the processor has 256-bit integer vectors.
std::vector<std::string> hex8_each(std::span<const std::string_view> texts);

}  // namespace corvane::md5
