// Shared by the tests that run the whole program through runTosser over
// MemoryDos: one hub's installation, with every archiver started through a
// FakeSpawner that packs and unpacks a small archive format of its own.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/handle.h"
#include "msgbase/shared_file.h"
#include "platform/memory_dos.h"
#include "testing/fake_spawner.h"
#include "tosser/driver.h"
#include "tosser/tossing_pipeline.h"

namespace qtoss::testing {

using Members = std::vector<std::pair<std::string, std::string>>;

// The fake archive: "PK", then per member its name, a LF, its size, a LF and
// its bytes. The first byte makes it a ZIP packet for the archiver rules.
inline std::string fakeArchive(const Members& members) {
  std::string out = "PK";
  for (const auto& [name, bytes] : members) {
    out.append(name).append("\n").append(std::to_string(bytes.size())).append("\n").append(bytes);
  }
  return out;
}

inline Members fakeMembers(const std::string& archive) {
  Members out;
  std::size_t at = 2;
  while (at < archive.size()) {
    const std::size_t nameEnd = archive.find('\n', at);
    const std::size_t sizeEnd = archive.find('\n', nameEnd + 1);
    if (nameEnd == std::string::npos || sizeEnd == std::string::npos) break;
    const std::size_t size = std::stoul(archive.substr(nameEnd + 1, sizeEnd - nameEnd - 1));
    out.emplace_back(archive.substr(at, nameEnd - at), archive.substr(sizeEnd + 1, size));
    at = sizeEnd + 1 + size;
  }
  return out;
}

inline std::string fileNameOf(const std::string& path) {
  return path.substr(path.find_last_of("\\/") + 1);
}

// Every directory and file of from, made again in to.
inline void copyFiles(const MemoryDos& from, MemoryDos& to, const std::string& dir = "C:\\") {
  for (const std::string& name : from.list(dir)) {
    const std::string path = dir + name;
    if (from.isDirectory(path)) {
      (void)to.makeDir(path);
      copyFiles(from, to, path + "\\");
    } else {
      to.putFile(path, from.fileText(path));
    }
  }
}

// QTOSS in C:\BBS with hub HUB: QWKPATH C:\QWK, REPPATH C:\REP, WORKPATH
// C:\WORK, conference 1 on the JAM base C:\MSGS\GENERAL, PKZIP and PKUNZIP
// in C:\BIN.
class PipelineSite {
 public:
  static constexpr const char* general = "JC:\\MSGS\\GENERAL";

  PipelineSite() {
    environment();
    for (const char* d : {"C:\\BBS", "C:\\BIN", "C:\\QWK", "C:\\REP", "C:\\WORK", "C:\\MSGS"}) {
      (void)dos.makeDir(d);
    }
    dos.putFile("C:\\BIN\\PKZIP.EXE", "");
    dos.putFile("C:\\BIN\\PKUNZIP.EXE", "");
    dos.putFile("C:\\BBS\\QTOSS.CFG",
                "NAME=Sysop\r\nQWKPATH=C:\\QWK\\\r\nREPPATH=C:\\REP\\\r\nWORKPATH=C:\\WORK\\\r\n");
    dos.putFile("C:\\BBS\\HUB.CFG",
                "ORIGIN=1,My BBS\r\nHUBORIGIN=1, * Origin: the hub\r\n1=JC:\\MSGS\\GENERAL,1\r\n");
    dos.putFile("C:\\BBS\\HUB.CNF", "1\r\n1 General\r\n");
  }
  // The same installation over a copy of the files of another.
  explicit PipelineSite(const MemoryDos& filesOf) {
    environment();
    copyFiles(filesOf, dos);
  }
  PipelineSite(const PipelineSite&) = delete;
  PipelineSite& operator=(const PipelineSite&) = delete;

  // Runs qtoss with args; through, when given, must pass its calls on to dos.
  int run(const std::vector<std::string>& args, DosServices* through = nullptr) {
    DosServices& d = through != nullptr ? *through : dos;
    TossingPipeline pipeline(d, fake);
    return runTosser(args, d, pipeline, nullptr, out).exitCode();
  }

  std::vector<std::string> programsRun() const {
    std::vector<std::string> names;
    for (const SpawnRequest& r : fake.requests()) names.push_back(programKey(r.program));
    return names;
  }

  std::string log() const { return dos.fileText("C:\\BBS\\QTOSS.LOG"); }

  MemoryDos dos;
  FakeSpawner fake;
  std::ostringstream out;
  // What PKZIP answers; anything but 0 makes it write nothing.
  RunResult packResult = run::ok;

 private:
  void environment() {
    dos.setNow({2026, 12, 24, 21, 40, 0, 0});
    dos.setEnv("QTOSS", "C:\\BBS");
    dos.setEnv("PATH", "C:\\BIN");

    // PKUNZIP -e -o archive target; PKZIP -a archive files...
    fake.on("PKUNZIP", [this](const SpawnRequest& r) -> RunResult {
      if (r.args.size() < 4) return 1;
      for (const auto& [name, bytes] : fakeMembers(dos.fileText(r.args[2]))) {
        dos.putFile(r.args[3] + name, bytes);
      }
      return run::ok;
    });
    fake.on("PKZIP", [this](const SpawnRequest& r) -> RunResult {
      if (r.args.size() < 3) return 1;
      if (packResult != run::ok) return packResult;
      Members members = dos.exists(r.args[1]) ? fakeMembers(dos.fileText(r.args[1])) : Members{};
      // A file already in the archive is replaced, as PKZIP -a does.
      for (std::size_t i = 2; i < r.args.size(); ++i) {
        const std::string name = fileNameOf(r.args[i]);
        std::erase_if(members, [&name](const auto& m) { return m.first == name; });
        members.emplace_back(name, dos.fileText(r.args[i]));
      }
      dos.putFile(r.args[1], fakeArchive(members));
      return run::ok;
    });
  }
};

}  // namespace qtoss::testing
