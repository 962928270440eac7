// Pure path rules: splitting DOS and host paths, 8.3 wildcard matching and
// the host route a path takes (drive letter onto a host directory).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qtoss::dospath {

inline bool isSeparator(char c) { return c == '\\' || c == '/'; }
inline bool endsWithSeparator(std::string_view p) { return !p.empty() && isSeparator(p.back()); }
// dir with a separator at its end: a backslash for DOS paths, a slash for
// host paths written with slashes only ("\\" for an empty dir).
std::string withSeparator(std::string_view dir);

// A path in its four parts, each as written. "C:\MSGS\GENERAL.JHR" gives
// drive "C:", dir "\MSGS\", name "GENERAL", ext ".JHR". The extension starts
// at the last dot of the last component; a component that is "." or ".."
// belongs to the directory.
struct PathParts {
  std::string drive;  // "X:" or empty
  std::string dir;    // up to and including the last separator, or empty
  std::string name;
  std::string ext;    // with its dot, or empty
};
PathParts splitPath(std::string_view path);

// The last component (after the last separator or drive colon).
std::string_view fileNamePart(std::string_view path);
// Everything before the last component, as written (drive and separator kept).
std::string_view directoryPart(std::string_view path);

bool hasWildcards(std::string_view s);

// DOS search matching, without regard to case (a-z only). Pattern and name
// are each split at their last dot into a name and an extension part, which
// are matched separately: "*" matches the rest of its part, "?" one character
// or nothing at the end of a part; other characters match themselves.
// "*.*" matches every name, also names without an extension.
bool matchesWildcard(std::string_view pattern, std::string_view name);

// Where a path lies on the host: a base directory and the components below it.
// base is the directory of QTOSS_DRIVE_X for a drive letter X: ("/" without
// one), "/" for a leading separator and empty for a relative path (the current
// directory). Empty and "." components are dropped; ".." is kept.
struct HostRoute {
  std::string base;
  std::vector<std::string> components;
  bool trailingSeparator = false;
};
using EnvLookup = std::function<std::string(std::string_view)>;
HostRoute hostRoute(std::string_view path, const EnvLookup& env);

// "QTOSS_DRIVE_C" for 'c' or 'C'.
std::string driveVariable(char letter);

}  // namespace qtoss::dospath
