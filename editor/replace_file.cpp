#include "editor/replace_file.h"

#include <memory>
#include <string>

#include "platform/bytes.h"

namespace qtoss::editor {

namespace {

// The directory part of path as written; empty for a name in the current
// directory, which is where a fresh file with an empty directory goes.
std::string_view directoryOf(std::string_view path) {
  const std::size_t sep = path.find_last_of("\\/:");
  return sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
}

}  // namespace

DosCode replaceFile(DosServices& dos, std::string_view path, std::string_view text) {
  std::string tempName;
  std::unique_ptr<DosFile> f;
  DosCode rc = dos.createUnique(directoryOf(path), tempName, f);
  if (!isOk(rc)) return rc;
  rc = f->write(asBytes(text));
  if (isOk(rc)) rc = f->sync();
  const DosCode closed = f->close();
  if (isOk(rc)) rc = closed;
  f.reset();
  if (isOk(rc)) rc = dos.rename(tempName, path);
  if (!isOk(rc)) (void)dos.remove(tempName);
  return rc;
}

}  // namespace qtoss::editor
