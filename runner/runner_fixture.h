// Shared fixture of the runner's tests: a temporary directory on the host,
// PosixDos with a settable environment, and copies of the probe program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/posix_dos.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss::testing {

class RunnerFixture : public ::testing::Test {
 protected:
  RunnerFixture()
      : dos_([this](std::string_view name) -> std::string {
          auto it = env_.find(std::string(name));
          if (it != env_.end()) return it->second;
          const char* v = std::getenv(std::string(name).c_str());
          return v == nullptr ? std::string() : std::string(v);
        }) {
    env_["PATH"] = "";
    env_["COMSPEC"] = "";
    env_["QTOSS_DRIVE_C"] = tmp_.path().string();
    ::setenv("QTOSS_PROBE_LOG", probeLog().c_str(), 1);
    ::unsetenv("QTOSS_PROBE_EXIT");
    ::unsetenv("QTOSS_PROBE_STDIN");
  }

  std::string dir(const std::string& rel) {
    std::filesystem::path p = tmp_.path() / rel;
    std::filesystem::create_directories(p);
    return p.string();
  }
  // A copy of the probe program at rel (under the temporary directory).
  std::string installProbe(const std::string& rel) {
    std::filesystem::path to = tmp_.path() / rel;
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(probeProgram(), to,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_all);
    return to.string();
  }
  // The probe beside the test binaries (bin/ next to tests/), unless
  // QTOSS_BIN_DIR names the directory.
  static std::filesystem::path probeProgram() {
    if (std::getenv("QTOSS_BIN_DIR") != nullptr) return binaryPath("qtoss_child_probe");
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" /
           "qtoss_child_probe";
  }
  std::string probeLog() const { return tmp_.file("probe.log"); }
  std::string probeRecord() const { return readWholeFile(probeLog()); }

  ScopedTempDir tmp_;
  std::map<std::string, std::string> env_;
  PosixDos dos_;
};

}  // namespace qtoss::testing
