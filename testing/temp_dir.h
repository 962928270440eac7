// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qtoss::testing {

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name, as text.
  std::string file(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for fixtures.
std::string readWholeFile(const std::filesystem::path& p);
void writeWholeFile(const std::filesystem::path& p, std::string_view data);

}  // namespace qtoss::testing
