// MD5 of many texts at once: the body hashes of a file's symbols are many
// short, independent digests, which vector lanes compute side by side.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::md5 {

// `hex8` of each text, in order. The same digests as `hex8`, computed sixteen
// or eight at a time where the processor has 512-bit or 256-bit integer vectors.
std::vector<std::string> hex8_each(std::span<const std::string_view> texts);

// The ways of computing them, so that each can be held to `hex8`: 512-bit
// lanes, 256-bit lanes, one text at a time.
enum class Lanes { k16, k8, k1 };
bool lanes_supported(Lanes lanes);
// `hex8_each` the given way; `lanes` must be supported.
std::vector<std::string> hex8_each(std::span<const std::string_view> texts, Lanes lanes);

}  // namespace corvane::md5
