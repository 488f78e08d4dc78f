#include <algorithm>

#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/satchel/satchel.hpp"

namespace corvane::satchel {

namespace {

// File ids come from stored graphs and summaries, which may be hand-made or
// belong to another project: an absolute id or one that climbs out with ".."
// must never put an outside file into the assistant's context.
bool stays_inside(const std::string& file_id) {
  if (file_id.empty() || paths::is_absolute(file_id) || file_id.find('\0') != std::string::npos) return false;
  for (const auto& part : paths::components(file_id))
    if (part == "..") return false;
  return true;
}

}  // namespace

std::string read_symbol_content(const std::string& project_root, const std::string& file_id,
                                const std::vector<SymbolRange>& functions, int64_t max_lines) {
  if (!stays_inside(file_id)) return "";
  const std::string path = paths::join(project_root, file_id);
  const auto bytes = files::read_text(path);
  if (!bytes) return "";
  const std::string text = text::decode_file_bytes(*bytes);
  const auto lines = text::split_lines(text);
  if (functions.empty()) return "";

  std::vector<const SymbolRange*> order;
  for (const auto& f : functions) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(), [](const SymbolRange* a, const SymbolRange* b) {
    return a->line_start.value_or(0) < b->line_start.value_or(0);
  });
  if (order.size() > 3) order.resize(3);

  const auto last = static_cast<int64_t>(lines.size()) - 1;
  std::vector<std::string> chunks;
  int64_t total = 0;
  for (const SymbolRange* sym : order) {
    int64_t start = sym->line_start.value_or(0);
    int64_t end = sym->line_end ? *sym->line_end : start + 20;
    start = std::max<int64_t>(0, start);
    end = std::min(end, last);
    if (end < start) continue;  // a stale or backwards range shows nothing
    int64_t span = end - start + 1;
    if (total + span > max_lines) {
      end = start + (max_lines - total) - 1;
      if (end < start) break;
      span = end - start + 1;
    }
    std::string chunk = "# " + file_id + "::" + sym->name + " (lines " + std::to_string(start + 1) + "-" +
                        std::to_string(end + 1) + ")\n";
    for (int64_t i = start; i <= end; ++i) {
      if (i > start) chunk.push_back('\n');
      chunk.append(lines[static_cast<std::size_t>(i)]);
    }
    chunks.push_back(std::move(chunk));
    total += span;
    if (total >= max_lines) break;
  }
  return text::join(chunks, "\n\n");
}

}  // namespace corvane::satchel
