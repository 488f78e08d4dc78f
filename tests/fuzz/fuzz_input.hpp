// Shared helpers for the fuzz entry points: picking a file extension from the
// first input byte, and the "records stay inside the text" check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvane/common/text/text.hpp"

namespace corvane::fuzz {

// The first byte chooses among `exts`, the rest is the file's bytes.
template <std::size_t N>
inline std::string_view take_ext(const uint8_t*& data, size_t& size, const std::string_view (&exts)[N]) {
  if (size == 0) return exts[0];
  const std::string_view ext = exts[data[0] % N];
  ++data;
  --size;
  return ext;
}

// The first byte chooses the window a budgeted pattern pass reads in: 1 to 16
// bytes, so that every text is cut many times.
inline std::size_t take_window(const uint8_t*& data, size_t& size) {
  if (size == 0) return 1;
  const std::size_t window = 1 + data[0] % 16;
  ++data;
  --size;
  return window;
}

inline std::string_view bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A broken invariant is reported like a crash so libFuzzer keeps the input.
inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Symbol rows are 0-based and name rows of the text. A syntax tree counts the
// empty row after a final line feed as a row of its own (a node left open by
// a syntax error ends there), so the bound is the line-feed count.
inline void require_rows_within(int64_t start, int64_t end, std::string_view decoded) {
  const auto rows = static_cast<int64_t>(std::count(decoded.begin(), decoded.end(), '\n')) + 1;
  require(start >= 0 && start <= end && end < rows, "symbol rows outside the text");
}

}  // namespace corvane::fuzz

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::fuzz {

// A project folder of this process's own, holding `.meshlore/`, for the
// readers that take a project root rather than text.
inline const std::string& scratch_project() {
  struct Scratch {
    std::string root;
    Scratch() {
      std::string tmpl = "/tmp/meshlore-fuzz-XXXXXX";
      require(::mkdtemp(tmpl.data()) != nullptr, "no scratch folder");
      require(::mkdir((tmpl + "/.meshlore").c_str(), 0700) == 0, "no .meshlore folder");
      root = tmpl;
    }
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
  };
  static const Scratch scratch;
  return scratch.root;
}

inline void put_file(const std::string& path, std::string_view body) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  require(static_cast<bool>(out), "cannot write scratch file");
}

}  // namespace corvane::fuzz
