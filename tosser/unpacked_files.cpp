#include "tosser/unpacked_files.h"

#include <map>

#include "platform/ascii_text.h"
#include "platform/dos_path.h"

namespace qtoss {

std::string caseTwinsIn(DosServices& dos, std::string_view dir) {
  std::string pattern(dir);
  if (!pattern.empty() && !dospath::isSeparator(pattern.back()) && pattern.back() != ':') {
    pattern += '\\';
  }
  pattern += "*.*";
  FindState found;
  if (!isOk(dos.findFirst(pattern, attr::all, found))) return {};
  std::map<std::string, std::string> seen;  // upper-cased name -> as stored
  do {
    const std::string& name = found.current.name;
    auto [have, added] = seen.emplace(upperText(name), name);
    if (!added) return "files " + have->second + " and " + name + " differ only in case";
  } while (isOk(dos.findNext(found)));
  return {};
}

}  // namespace qtoss
