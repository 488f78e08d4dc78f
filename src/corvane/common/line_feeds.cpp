/*
 * The callback returns true each time, so the scan reaches the text's end.
 */
#include "corvane/common/line_feeds.hpp"

namespace corvane::text {

void append_line_feeds(std::string_view text, std::vector<std::size_t>& out) {
  each_line_feed(text, 0, [&out](std::size_t i) {
    out.push_back(i);
    return true;
  });
}

}  // namespace corvane::text
