// Unpacks ZIP packets of 1,000 to 16,000 small members with the
// built-in PKUNZIP into an empty directory on the real file system and
// prints members per second for each, so that linear member writing shows
// as equal rates (a cost per member that grows with the member count shows
// as falling ones).
#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/posix_dos.h"
#include "runner/builtin_zip.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

bool writePacket(const std::string& path, int members) {
  archive* w = archive_write_new();
  archive_write_set_format_zip(w);
  bool ok = archive_write_open_filename(w, path.c_str()) == ARCHIVE_OK;
  const std::string text(200, 'm');
  for (int i = 0; ok && i < members; ++i) {
    archive_entry* e = archive_entry_new();
    const std::string name = "M" + std::to_string(100000 + i) + ".DAT";
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(text.size()));
    ok = archive_write_header(w, e) == ARCHIVE_OK &&
         archive_write_data(w, text.data(), text.size()) == static_cast<la_ssize_t>(text.size());
    archive_entry_free(e);
  }
  ok = archive_write_close(w) == ARCHIVE_OK && ok;
  archive_write_free(w);
  return ok;
}

}  // namespace

int main() {
  std::printf("%10s %12s %16s\n", "members", "seconds", "members/second");
  for (int members : {1000, 2000, 4000, 8000, 16000}) {
    qtoss::testing::ScopedTempDir dir;
    const std::string packet = dir.file("BENCH.QWK");
    if (!writePacket(packet, members)) {
      std::fprintf(stderr, "cannot write %s\n", packet.c_str());
      return 1;
    }
    const std::string target = dir.file("out") + "/";
    qtoss::PosixDos dos;
    if (!isOk(dos.makeDir(target))) return 1;
    qtoss::zip::ExtractOptions options;
    options.overwrite = true;
    options.limits.maxMembers = 16000;  // past the packets' limit, to show the trend
    const auto start = Clock::now();
    const int rc = qtoss::zip::extractZip(dos, packet, target, options);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (rc != qtoss::zip::exitOk) {
      std::fprintf(stderr, "unpacking %d members failed: %d\n", members, rc);
      return 1;
    }
    std::printf("%10d %12.3f %16.0f\n", members, s, members / s);
  }
  return 0;
}
