#include "tosser/unpacked_files.h"

#include <map>

#include "platform/ascii_text.h"
#include "platform/dos_path.h"

namespace qtoss {

namespace {

// A name from a hub's archive as a log line may show it.
std::string shown(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    out += u < 0x20 || u == 0x7F ? '?' : c;
  }
  return out;
}

}  // namespace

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
    if (!added) {
      return "files " + shown(have->second) + " and " + shown(name) + " differ only in case";
    }
  } while (isOk(dos.findNext(found)));
  return {};
}

}  // namespace qtoss
