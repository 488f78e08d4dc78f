// An output folder as an interrupted run must leave it: every file with its
// bytes, taken before a run and put back before the next one.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "support/fixture.hpp"

namespace meshlore_test {

// Every entry of a folder with its bytes (none when there is no folder).
inline std::map<std::string, std::string> folder_bytes(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    out[e.path().filename().string()] = read_file(e.path().string());
  return out;
}

// Makes the folder hold exactly `bytes`.
inline void restore_folder(const std::string& dir, const std::map<std::string, std::string>& bytes) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& [name, text] : bytes) std::ofstream(std::filesystem::path(dir) / name, std::ios::binary) << text;
}

}  // namespace meshlore_test
