// The limits both scanners (mapsmith and mapsmith_ast) hold a file to, in one
// place: a file node is the same size and shape whichever scanner made it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::mapsmith {

// A file larger than this many bytes is skipped, never read.
inline constexpr int64_t MAX_FILE_BYTES = 300000;
// Code points of a file's text kept in its node's content.
inline constexpr std::size_t MAX_CONTENT_CHARS = 24000;
// Keywords kept for one file.
inline constexpr std::size_t MAX_FILE_KEYWORDS = 80;
// Code points a file's summary is cut to.
inline constexpr std::size_t SUMMARY_CHARS = 250;
// Declared names a summary gathers; with this many it ends its list in ", ...".
inline constexpr std::size_t SUMMARY_MAX_NAMES = 5;
// Declared names a summary shows.
inline constexpr std::size_t SUMMARY_SHOWN_NAMES = 4;

}  // namespace corvane::mapsmith
