// A project built to hurt a scanner: huge single-line and generated files,
// deep nesting, NUL bytes and broken UTF-8 behind source extensions, names
// with blanks, line feeds and non-UTF-8 bytes, an unreadable folder, a link
// cycle, a dangling link and a FIFO.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace meshlore_test {

// A path or word quoted for the shell (the test folders hold no quotes).
inline std::string sh(const std::string& s) { return "'" + s + "'"; }

inline void put(const std::filesystem::path& p, const std::string& body) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << body;
}

// One line of minified JavaScript of exactly `bytes` bytes.
inline std::string minified_js(std::size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    s += "function f" + n + "(a,b){return a?b(" + n + "):require(\"./m" + n + "\")}var v" + n +
         "=class extends f" + n + "{};export const K" + n + "=()=>{if(a){while(b){}}};";
  }
  s.resize(bytes);
  return s;
}

// Generated C of exactly `bytes` bytes: many small functions and structs,
// the last one cut off.
inline std::string generated_c(std::size_t bytes) {
  std::string s = "#include <stdio.h>\n";
  for (int i = 0; s.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    s += "struct rec" + n + " { int a; char *b; };\nstatic int fn" + n + "(struct rec" + n +
         " *r) {\n  if (r->a > " + n + ") { return r->a; }\n  return fn" + n + "(r);\n}\n";
  }
  s.resize(bytes);
  return s;
}

inline std::string deep_braces(int depth) {
  return "export function deep() " + std::string(depth, '{') + "x();" + std::string(depth, '}') + "\n";
}

inline std::string deep_python(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += std::string(i * 4, ' ') + "def f" + std::to_string(i) + "():\n";
  return s + std::string(depth * 4, ' ') + "pass\n";
}

inline void make_adversarial_project(const std::string& root_dir) {
  namespace fs = std::filesystem;
  const fs::path root(root_dir);
  // Just under the scanners' size limit, so they are read in full; the
  // third is just over it.
  put(root / "web/bundle.min.js", minified_js(299999));
  put(root / "gen/tables.c", generated_c(299999));
  put(root / "gen/huge.js", minified_js(300001));
  put(root / "deep/braces.ts", deep_braces(20000));
  put(root / "deep/indent.py", deep_python(300));
  put(root / "deep/open.ts", "export class Open " + std::string(5000, '{') + "\n");
  put(root / "bin/image.ts", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\0export function x() {}", 33));
  put(root / "bin/nul.py", std::string("def a():\n\0\0\0    return 1\nclass \0B:\n  pass\n", 41));
  put(root / "bin/bad_utf8.go",
      "package main\nfunc \xff\xfeName() {}\n// \xc3\x28 \xe2\x82 \xf0\x90\x28\xbc\r\nfunc Ok() {}\r");
  put(root / "bin/bom.rs", "\xef\xbb\xbfpub fn bom() {}\n\xef\xbb\xbfpub struct S;\n");
  put(root / "names/with space.ts", "export const spaced = 1;\n");
  put(root / "names/line\nfeed.py", "def fed():\n    pass\n");
  put(root / "names/bad\xff\xfe.js", "export function badName() {}\n");
  put(root / "names/\xe2\x82\xac uro.md", "# Euro\n");
  put(root / "docs/readme.md", "# Project\n\nimport \"fmt\" from require('x')\n");
  put(root / "src/app.ts", "import { x } from './missing';\nexport function main() { return x; }\n");
  put(root / ".meshlore/structured_summaries.json", "{\"src/app.ts\": {\"functions\": [1, {\"a\": null}]}}");
  fs::create_directories(root / "locked");
  put(root / "locked/secret.py", "def hidden(): pass\n");
  ::chmod((root / "locked").c_str(), 0);
  std::error_code ec;
  fs::create_directory_symlink(".", root / "loop", ec);
  fs::create_directory_symlink("../names", root / "src/back", ec);
  fs::create_symlink("nowhere.ts", root / "src/dangling.ts", ec);
  ::mkfifo((root / "src/pipe.ts").c_str(), 0644);
}

// Undoes what would stop the folder from being removed.
inline void unlock_adversarial_project(const std::string& root_dir) {
  ::chmod((std::filesystem::path(root_dir) / "locked").c_str(), 0755);
}

}  // namespace meshlore_test
