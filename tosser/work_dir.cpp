#include "tosser/work_dir.h"

#include <cstdio>
#include <random>
#include <vector>

#include "msgbase/shared_file.h"
#include "platform/dos_path.h"
#include "tosser/error_text.h"

namespace qtoss {

namespace {

constexpr int ownDirectoryAttempts = 20;

std::string withoutSeparator(std::string_view p) {
  while (p.size() > 1 && dospath::endsWithSeparator(p) && p[p.size() - 2] != ':') p.remove_suffix(1);
  return std::string(p);
}

bool isAbsolute(std::string_view p) {
  return (!p.empty() && (p.front() == '/' || p.front() == '\\')) ||
         (p.size() >= 2 && p[1] == ':');
}

// The host form of a directory path, absolute, with "." and ".." parts worked
// out and without a trailing separator. Only text is handled here; both
// separators count.
std::string hostDirectory(DosServices& dos, std::string_view path) {
  std::string host = path.empty() ? dos.currentDir() : dos.hostPath(path);
  if (!isAbsolute(host)) host = dos.currentDir() + "/" + host;
  std::string prefix;
  std::string_view rest = host;
  if (rest.size() >= 2 && rest[1] == ':') {
    prefix = std::string(rest.substr(0, 2));
    rest.remove_prefix(2);
  }
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    std::size_t sep = rest.find_first_of("\\/");
    std::string_view part = rest.substr(0, sep);
    rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out = prefix;
  for (std::string_view part : parts) out += "/" + std::string(part);
  return out.empty() || out == prefix ? out + "/" : out;
}

}  // namespace

bool sameDirectory(DosServices& dos, std::string_view a, std::string_view b) {
  return hostDirectory(dos, a) == hostDirectory(dos, b);
}

// A run that stops early leaves a configured directory as it is; only a
// directory of the run's own is taken away.
WorkDirectory::~WorkDirectory() {
  if (own_) release();
}

DosCode WorkDirectory::prepare(const TosserSettings& settings, std::string& problem) {
  const std::string& work = settings.workPath;
  if (work.empty()) return makeOwn(problem);

  struct Guarded {
    std::string_view what;
    std::string_view path;
  } guarded[] = {
      {"the configuration directory", ""},
      {"QWKPATH", settings.qwkPath},
      {"REPPATH", settings.repPath},
  };
  for (const Guarded& g : guarded) {
    if (sameDirectory(dos_, work, g.path)) {
      problem = "WORKPATH " + work + " is " + std::string(g.what) +
                "; every file in the work directory is deleted after a run, so it must be a "
                "directory of its own";
      return unsafeWorkDirectory;
    }
  }

  // Create each missing level of the path.
  const std::string dir = withoutSeparator(work);
  std::uint8_t attributes = 0;
  if (!isOk(dos_.fileAttributes(dir, attributes))) {
    for (std::size_t i = 1; i <= dir.size(); ++i) {
      if (i < dir.size() && dir[i] != '\\' && dir[i] != '/') continue;
      std::string level = dir.substr(0, i);
      if (level.back() == ':') continue;
      std::uint8_t a = 0;
      if (!isOk(dos_.fileAttributes(level, a))) (void)dos_.makeDir(level);
    }
  }
  if (DosCode rc = dos_.fileAttributes(dir, attributes);
      !isOk(rc) || (attributes & attr::directory) == 0) {
    problem = "WORKPATH " + work + ": cannot create the work directory";
    return isOk(rc) ? DosCode::PathNotFound : rc;
  }
  path_ = work;
  if (!dospath::endsWithSeparator(path_)) path_.push_back('\\');
  own_ = false;
  return DosCode::Ok;
}

DosCode WorkDirectory::makeOwn(std::string& problem) {
  std::string parent;
  for (std::string_view var : {"TMPDIR", "TMP", "TEMP"}) {
    parent = dos_.getEnv(var);
    if (!parent.empty()) break;
  }
  if (parent.empty()) parent = "/tmp";
  if (!dospath::endsWithSeparator(parent)) parent.push_back('/');

  std::random_device seed;
  std::mt19937 rng(seed());
  DosCode rc = DosCode::Ok;
  for (int attempt = 0; attempt < ownDirectoryAttempts; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "qtoss-%08x", static_cast<unsigned>(rng()));
    std::string candidate = parent + name;
    // makeDir fails when the name exists, so a success is ours alone.
    rc = dos_.makeDir(candidate);
    if (isOk(rc)) {
      path_ = candidate + "/";
      own_ = true;
      return DosCode::Ok;
    }
  }
  problem = codeText("cannot make a work directory in " + parent, rc);
  return rc;
}

void WorkDirectory::empty() {
  if (path_.empty()) return;
  removeFiles(dos_, path_, "*.*", attr::archive);
}

void WorkDirectory::release() {
  empty();
  if (own_) {
    std::string dir = path_;
    dir.pop_back();
    (void)dos_.removeDir(dir);
  }
  path_.clear();
  own_ = false;
}

}  // namespace qtoss
