// fido_bench [COUNT...]: writes N messages into one Fido *.MSG directory
// and reads them all back, for N of 2,000 and 20,000, and prints the cost per
// message of each: a base opened once keeps its number map, so writing costs
// the same per message however full the directory is. Then tosses a
// generated hub packet of COUNT messages (default 10,000) over 50 conferences
// with the built qtoss, once into JAM bases and once into *.MSG directories,
// in two layouts: grouped by conference, as most hubs send them, and
// interleaved, each message in the next conference, so that the base changes
// at every message while all 50 stay open; it prints messages per second for
// each. Runs on the real file system under TMPDIR.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "msgbase/fido/fido_base.h"
#include "platform/posix_dos.h"
#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int conferences = 50;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void run(int count) {
  qtoss::testing::ScopedTempDir dir;
  qtoss::PosixDos dos;
  qtoss::SharedFiles files(dos);
  qtoss::fido::FidoMsgBase base(files);
  base.setBasePath(dir.file("area"));
  if (!isOk(base.createBase(0, 0)) || !isOk(base.openBase())) {
    std::fprintf(stderr, "cannot create the directory\n");
    return;
  }
  base.setMailType(qtoss::MailType::Echo);
  const std::string line = "A line of an ordinary echomail message, about sixty chars.";

  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    base.startNewMessage();
    base.setFrom("Sender " + std::to_string(i % 97));
    base.setTo("All");
    base.setSubject("Subject of message " + std::to_string(i));
    base.writeKludge("\x01MSGID: 1:2/3 " + std::to_string(0x10000000 + i));
    for (int l = 0; l < 12; ++l) base.writeLine(line);
    if (!isOk(base.writeMessage())) {
      std::fprintf(stderr, "write failed at %d\n", i);
      return;
    }
  }
  const double written = seconds(start);
  start = Clock::now();
  const bool synced = isOk(base.syncBase());
  const double sync = seconds(start);

  start = Clock::now();
  qtoss::fido::FidoMsgBase reader(files);
  reader.setBasePath(dir.file("area"));
  (void)reader.openBase();
  const double opened = seconds(start);
  start = Clock::now();
  int seen = 0;
  long long chars = 0;
  for (reader.seekFirst(1); reader.seekFound(); reader.seekNext()) {
    reader.readHeader();
    reader.startText();
    while (!reader.endOfText()) {
      (void)reader.readChar();
      ++chars;
    }
    ++seen;
  }
  const double read = seconds(start);
  std::printf(
      "%6d messages: write %7.1f us/msg, sync %6.2f s%s, open %6.3f s, scan %7.1f us/msg "
      "(%d read, %lld chars)\n",
      count, 1e6 * written / count, sync, synced ? "" : " (failed)", opened, 1e6 * read / count,
      seen, chars);
}

// qtoss BENCH /I in dir; the seconds it took.
double runQtoss(const fs::path& dir) {
  const std::string exe = qtoss::testing::binaryPath("qtoss").string();
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("BENCH"),
                             const_cast<char*>("/I"), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = seconds(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "qtoss failed\n");
  return s;
}

void writeText(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

enum class Layout { Grouped, Interleaved };

// The same packet tossed into bases of the given type letter.
double importRun(int count, char letter, Layout layout) {
  qtoss::testing::ScopedTempDir dir;
  const fs::path& root = dir.path();
  fs::create_directories(root / "qwk");
  fs::create_directories(root / "staging");
  fs::create_directories(root / "bases");
  {
    std::ofstream dat(root / "staging" / "MESSAGES.DAT", std::ios::binary);
    qtoss::testing::MessagesDatWriter writer(dat);
    for (int n = 0; n < count; ++n) {
      qtoss::testing::PacketMessage m;
      m.number = static_cast<std::uint32_t>(n + 1);
      m.conference = static_cast<std::uint16_t>(
          layout == Layout::Grouped ? 1 + static_cast<long long>(n) * conferences / count
                                    : 1 + n % conferences);
      m.subject = "Bench message " + std::to_string(n);
      const std::size_t size = 1024 + static_cast<std::size_t>(n * 7919 % (7 * 1024));
      std::string words = "Message " + std::to_string(n) + " ";
      while (words.size() < size) words += "lorem ipsum dolor sit amet ";
      for (std::size_t at = 0; at < size; at += 72) m.lines.push_back(words.substr(at, 72));
      writer.add(m);
    }
    writer.finish();
  }
  qtoss::testing::zipPacket(root / "qwk" / "BENCH.QWK", {root / "staging" / "MESSAGES.DAT"});
  fs::remove_all(root / "staging");
  writeText(root / "QTOSS.CFG",
            "NAME=Bench\r\nQWKPATH=" + (root / "qwk").string() + "/\r\nDUPECHECK=YES\r\n");
  std::string hub, cnf = std::to_string(conferences) + "\r\n";
  for (int c = 1; c <= conferences; ++c) {
    const std::string path = (root / "bases" / ("C" + std::to_string(c))).string();
    hub += std::to_string(c) + "=" + letter + path + ",1\r\n";
    cnf += std::to_string(c) + " Conf" + std::to_string(c) + "\r\n";
  }
  writeText(root / "BENCH.CFG", hub);
  writeText(root / "BENCH.CNF", cnf);
  return runQtoss(root);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {10000};
  std::printf("one *.MSG directory\n");
  for (int n : {2000, 20000}) run(n);
  std::printf("import over %d conferences\n%12s %10s %14s %14s %12s\n", conferences, "layout",
              "messages", "JAM msgs/s", "*.MSG msgs/s", "*.MSG s");
  for (Layout layout : {Layout::Grouped, Layout::Interleaved}) {
    for (int count : counts) {
      const double jam = importRun(count, 'J', layout);
      const double fido = importRun(count, 'F', layout);
      std::printf("%12s %10d %14.0f %14.0f %12.2f\n",
                  layout == Layout::Grouped ? "grouped" : "interleaved", count, count / jam,
                  count / fido, fido);
    }
  }
  return 0;
}
