// Writes N messages into one JAM base and reads them all back, for N of
// 10,000 and 100,000, and prints messages per second for each, so that
// linear scaling shows as equal rates. Runs on the real file system.
#include <chrono>
#include <cstdio>
#include <string>

#include "msgbase/jam/jam_base.h"
#include "platform/posix_dos.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Figures {
  double writeRate = 0, readRate = 0;
  long long textBytes = 0;
};

Figures run(int count) {
  qtoss::testing::ScopedTempDir dir;
  qtoss::PosixDos dos;
  qtoss::SharedFiles files(dos);
  qtoss::jam::JamBase base(files);
  base.setBasePath(dir.file("bench"));
  if (!isOk(base.createBase(200, 10)) || !isOk(base.openBase())) {
    std::fprintf(stderr, "cannot create the base\n");
    return {};
  }
  base.setMailType(qtoss::MailType::Echo);
  const std::string line = "A line of an ordinary echomail message, about sixty chars.";

  auto start = Clock::now();
  base.lockBase();  // as the tosser holds it over a conference
  for (int i = 0; i < count; ++i) {
    base.startNewMessage();
    base.setFrom("Sender " + std::to_string(i % 97));
    base.setTo("All");
    base.setSubject("Subject of message " + std::to_string(i));
    base.writeKludge("MSGID: 1:2/3 " + std::to_string(0x10000000 + i));
    for (int l = 0; l < 12; ++l) base.writeLine(line);
    if (!isOk(base.writeMessage())) {
      std::fprintf(stderr, "write failed at %d\n", i);
      return {};
    }
  }
  base.unlockBase();
  Figures f;
  f.writeRate = count / seconds(start);

  start = Clock::now();
  int seen = 0;
  for (base.seekFirst(1); base.seekFound(); base.seekNext()) {
    base.readHeader();
    base.startText();
    while (!base.endOfText()) {
      (void)base.readChar();
      ++f.textBytes;
    }
    ++seen;
  }
  f.readRate = seen / seconds(start);
  if (seen != count) std::fprintf(stderr, "read %d of %d messages\n", seen, count);
  (void)base.closeBase();
  return f;
}

}  // namespace

int main() {
  std::printf("%10s %16s %16s\n", "messages", "write msgs/s", "read msgs/s");
  for (int count : {10'000, 100'000}) {
    const Figures f = run(count);
    std::printf("%10d %16.0f %16.0f\n", count, f.writeRate, f.readRate);
  }
  return 0;
}
