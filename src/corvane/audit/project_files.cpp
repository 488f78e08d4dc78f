#include "corvane/audit/project_files.hpp"

#include <sys/stat.h>

#include <utility>

#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"

namespace corvane::audit {

const std::vector<std::string_view> CODE_EXTS = {".ts", ".tsx", ".js",  ".jsx", ".py", ".go",    ".rs",  ".java",
                                                 ".kt", ".cs",  ".rb",  ".php", ".c",  ".cpp",   ".cc",  ".swift",
                                                 ".dart", ".ex", ".exs", ".scala", ".lua", ".jl", ".hs", ".zig"};

std::string_view code_suffix(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return {};
  return last.substr(dot);
}

bool is_code_file(std::string_view path) {
  const std::string_view s = code_suffix(path);
  if (s.empty()) return false;
  for (const auto ext : CODE_EXTS)
    if (ext == s) return true;
  return false;
}

std::optional<std::string> read_decoded(const std::string& path) {
  files::ReadResult r = files::read_regular_file(path);
  if (r.status != files::ReadStatus::Ok) return std::nullopt;
  // The common case, clean UTF-8 with "\n" line ends, is taken as it is:
  // a large graph is not copied twice more.
  if (r.bytes.find('\r') == std::string::npos && text::is_valid_utf8(r.bytes)) return std::move(r.bytes);
  return text::decode_file_bytes(text::replace_invalid_utf8(r.bytes));
}

namespace {

// Ids come from a stored file that may have travelled with a cloned project:
// none of them may name anything outside the root.
std::optional<std::string> project_path(const std::string& root, std::string_view file_id) {
  if (file_id.find('\0') != std::string_view::npos || paths::is_absolute(file_id)) return std::nullopt;
  for (const auto part : text::split(file_id, "/"))
    if (part == "..") return std::nullopt;
  return paths::join(root, file_id);
}

}  // namespace

std::string project_file_text(const std::string& root, std::string_view file_id) {
  const auto path = project_path(root, file_id);
  if (!path) return {};
  return read_decoded(*path).value_or("");
}

int64_t project_file_size(const std::string& root, std::string_view file_id) {
  const auto path = project_path(root, file_id);
  struct stat st {};
  if (!path || ::stat(path->c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace corvane::audit
