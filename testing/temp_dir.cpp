/*
 * Gives each test a uniquely named directory that lasts as long as its object, plus helpers to
 * read and write whole files as raw bytes.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qtoss::testing {

ScopedTempDir::ScopedTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qtoss-test-XXXXXX").string();
  // mkdtemp creates the directory and writes the chosen name over the X's in place, so pattern
  // must be a mutable buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ec);
}

std::string ScopedTempDir::file(std::string_view name) const { return (path_ / name).string(); }

std::string readWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  // A missing file inserts nothing, so it reads as "" just like an empty one.
  s << in.rdbuf();
  return s.str();
}

void writeWholeFile(const std::filesystem::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace qtoss::testing
