// Creates N JAM bases in one directory and then opens each of them again,
// through the host path layer as the tosser does (upper-case base names, so
// every file's name is found without regard to case), for N of 1,000 and
// 10,000; prints bases per second for each pass. Equal rates for both sizes
// mean the cost per base does not grow with the directory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "msgbase/handle.h"
#include "msgbase/shared_file.h"
#include "platform/posix_dos.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Figures {
  double createRate = 0, openRate = 0;
};

bool openEach(qtoss::SharedFiles& files, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    qtoss::MsgBaseHandle handle(files);
    if (!handle.openOrCreate(id)) {
      std::fprintf(stderr, "cannot open %s\n", id.c_str());
      return false;
    }
  }
  return true;
}

Figures run(int count) {
  qtoss::testing::ScopedTempDir dir;
  qtoss::PosixDos dos;
  qtoss::SharedFiles files(dos);
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back("J" + dir.file("AREA" + std::to_string(i)));
  Figures f;
  auto start = Clock::now();
  if (!openEach(files, ids)) return {};
  f.createRate = count / seconds(start);
  // In another order, as the conferences of a packet come.
  std::vector<std::string> shuffled;
  for (int i = 0; i < count; ++i) shuffled.push_back(ids[static_cast<std::size_t>((i * 7919) % count)]);
  start = Clock::now();
  if (!openEach(files, shuffled)) return {};
  f.openRate = count / seconds(start);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1'000, 10'000};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  }
  std::printf("%10s %18s %18s\n", "bases", "create bases/s", "reopen bases/s");
  for (int count : sizes) {
    const Figures f = run(count);
    std::printf("%10d %18.0f %18.0f\n", count, f.createRate, f.openRate);
  }
  return 0;
}
