/*
 * Makes, names and removes the private directory of one run. The parent is settled first, then
 * random names are tried inside it until one is new. A non-empty path_ marks a directory this
 * object owns, and removal clears it first, so a later call or the destructor finds nothing left
 * to do.
 */
#include "tosser/work_dir.h"

#include <cstdio>
#include <random>
#include <vector>

#include "platform/dos_path.h"
#include "tosser/error_text.h"

namespace qtoss {

namespace {

constexpr int nameAttempts = 20;
// Names of what was left that a log line lists before it only counts.
constexpr std::size_t leftNamesShown = 5;

// "/tmp//" becomes "/tmp", while "/" and "C:\" stay whole because their separator is what makes
// them a root.
std::string withoutSeparator(std::string_view p) {
  while (p.size() > 1 && dospath::endsWithSeparator(p) && p[p.size() - 2] != ':')
    p.remove_suffix(1);
  return std::string(p);
}

std::string temporaryDirectory(DosServices& dos) {
  // A variable that is set but empty is passed over like a missing one.
  for (std::string_view var : {"TMPDIR", "TMP", "TEMP"}) {
    std::string dir = dos.getEnv(var);
    if (!dir.empty()) return dir;
  }
  return "/tmp";
}

bool isDirectory(DosServices& dos, std::string_view path) {
  std::uint8_t attributes = 0;
  return isOk(dos.fileAttributes(path, attributes)) && (attributes & attr::directory) != 0;
}

// Creates each missing level of dir, from the top down.
void makeLevels(DosServices& dos, const std::string& dir) {
  // Starting at 1 keeps a leading separator from being cut to an empty level: "/srv/bbs" gives
  // "/srv", then "/srv/bbs". Failures are ignored here because create checks the whole path
  // afterwards.
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && !dospath::isSeparator(dir[i])) continue;
    const std::string level = dir.substr(0, i);
    if (level.back() == ':') continue;
    std::uint8_t a = 0;
    if (!isOk(dos.fileAttributes(level, a))) (void)dos.makeDir(level);
  }
}

}  // namespace

WorkDirectory::~WorkDirectory() { (void)remove(); }

DosCode WorkDirectory::create(std::string_view workPath, std::string& problem) {
  const bool configured = !workPath.empty();
  const std::string parent = configured ? std::string(workPath) : temporaryDirectory(dos_);
  const std::string dir = withoutSeparator(parent);
  if (configured && !isDirectory(dos_, dir)) makeLevels(dos_, dir);
  if (!isDirectory(dos_, dir)) {
    problem = (configured ? "WORKPATH " : "Temporary directory ") + parent +
              ": no such directory, and it could not be created";
    return DosCode::PathNotFound;
  }

  const std::string prefix = dospath::withSeparator(parent);
  std::random_device seed;
  std::mt19937 rng(seed());
  DosCode rc = DosCode::Ok;
  for (int attempt = 0; attempt < nameAttempts; ++attempt) {
    char name[16];
    // "qtoss-" and eight hex digits are 14 characters, which fit the buffer with the closing zero.
    std::snprintf(name, sizeof name, "qtoss-%08x", static_cast<unsigned>(rng()));
    // makeDir fails when the name exists, so a directory it makes is ours
    // alone; and only this user may read the mail unpacked into it.
    rc = dos_.makePrivateDir(prefix + name);
    if (isOk(rc)) {
      // Ends with the same separator as prefix, so the path keeps the style of its parent.
      path_ = prefix + name + prefix.back();
      return DosCode::Ok;
    }
    // Only a name already taken is worth another try; any other error would meet the next name
    // too.
    if (rc != DosCode::FileExists) break;
  }
  problem = codeText("Cannot make the run's work directory in " + parent, rc);
  return rc;
}

std::string WorkDirectory::remove() {
  if (path_.empty()) return {};
  const std::string dir = path_;
  path_.clear();

  const std::vector<std::string> left = removeFiles(dos_, dir, "*.*", attr::all);
  // Tried even when files were left, and its result alone decides whether the removal succeeded.
  const DosCode rc = dos_.removeDir(withoutSeparator(dir));
  if (isOk(rc)) return {};

  std::string text = "Left the work directory " + dir + " in place: ";
  if (left.empty()) return text + codeText("it could not be removed", rc);
  text += "it still holds ";
  for (std::size_t i = 0; i < left.size() && i < leftNamesShown; ++i) {
    text += (i == 0 ? "" : ", ") + left[i];
  }
  // With 7 names left, five are listed and the line ends in "and 2 more".
  if (left.size() > leftNamesShown) {
    text += " and " + std::to_string(left.size() - leftNamesShown) + " more";
  }
  return text;
}

}  // namespace qtoss
