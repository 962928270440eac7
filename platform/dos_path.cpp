/*
 * Works on path text alone and never asks the file system whether anything exists. The splitters
 * rest on fileNamePart, which finds the last component behind a separator or drive colon;
 * directoryPart and splitPath take what stands before it. Wildcard matching cuts pattern and name
 * at their last dots and compares the halves separately. hostRoute turns a path into a base and
 * components, reaching the environment only through the lookup it is handed.
 */
#include "platform/dos_path.h"

#include <cctype>

#include "platform/ascii_text.h"

namespace qtoss::dospath {

namespace {

bool hasDriveLetter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         std::isalpha(static_cast<unsigned char>(path[0])) != 0;
}

// Splits a file name at its last dot; a name without one has no extension.
void splitAtLastDot(std::string_view s, std::string_view& base, std::string_view& ext) {
  auto dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    base = s;
    ext = {};
  } else {
    base = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

// An asterisk settles the part at once, so pattern text after it is ignored: "G*L" matches
// "GENERAL" and "GAME" alike.
bool matchPart(std::string_view p, std::string_view s) {
  while (!p.empty()) {
    char pc = p.front();
    if (pc == '*') return true;
    if (pc == '?') {
      p.remove_prefix(1);
      if (!s.empty()) s.remove_prefix(1);
      continue;
    }
    if (s.empty() || upperChar(pc) != upperChar(s.front())) return false;
    p.remove_prefix(1);
    s.remove_prefix(1);
  }
  return s.empty();
}

}  // namespace

std::string_view fileNamePart(std::string_view path) {
  std::size_t start = hasDriveLetter(path) ? 2 : 0;
  // Stopping at start keeps the drive out of the scan. For "D:\WORK\" the first character tested
  // is the final separator, so the result is empty.
  for (std::size_t i = path.size(); i > start; --i) {
    if (isSeparator(path[i - 1])) return path.substr(i);
  }
  return path.substr(start);
}

std::string_view directoryPart(std::string_view path) {
  std::string_view name = fileNamePart(path);
  return path.substr(0, path.size() - name.size());
}

PathParts splitPath(std::string_view path) {
  PathParts parts;
  if (hasDriveLetter(path)) {
    parts.drive = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }
  std::string_view last = fileNamePart(path);
  std::string_view dir = path.substr(0, path.size() - last.size());
  // The whole rest of the path goes into dir here, otherwise the dot search below would split ".."
  // into name "." and ext ".".
  if (last == "." || last == "..") {
    parts.dir = std::string(path);
    return parts;
  }
  parts.dir = std::string(dir);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos) {
    parts.name = std::string(last);
  } else {
    parts.name = std::string(last.substr(0, dot));
    parts.ext = std::string(last.substr(dot));
  }
  return parts;
}

std::string withSeparator(std::string_view dir) {
  std::string d(dir);
  if (!endsWithSeparator(d)) {
    const bool hostStyle = d.find('/') != std::string::npos && d.find('\\') == std::string::npos;
    d.push_back(hostStyle ? '/' : '\\');
  }
  return d;
}

bool hasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  std::string_view pBase, pExt, nBase, nExt;
  splitAtLastDot(pattern, pBase, pExt);
  splitAtLastDot(name, nBase, nExt);
  return matchPart(pBase, nBase) && matchPart(pExt, nExt);
}

std::string driveVariable(char letter) {
  std::string name = "QTOSS_DRIVE_";
  name += upperChar(letter);
  return name;
}

HostRoute hostRoute(std::string_view path, const EnvLookup& env) {
  HostRoute route;
  if (hasDriveLetter(path)) {
    // Calling an empty std::function throws, hence the test. An unset variable and an empty one
    // both end at "/".
    route.base = env ? env(driveVariable(path[0])) : std::string();
    if (route.base.empty()) route.base = "/";
    path.remove_prefix(2);
  } else if (!path.empty() && isSeparator(path.front())) {
    route.base = "/";
  }
  route.trailingSeparator = !path.empty() && isSeparator(path.back());
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && !isSeparator(path[j])) ++j;
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") route.components.emplace_back(part);
    // Steps over the separator; after the last component i becomes size + 1, which ends the loop.
    i = j + 1;
  }
  return route;
}

}  // namespace qtoss::dospath
