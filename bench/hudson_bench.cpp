// hudson_bench [COUNT...]: first writes N messages over 20 boards of one
// Hudson base and reads every board back, for N of 5,000 and 50,000 (the
// format's numbers end at 65,534), printing microseconds per message for
// each (flat when the work per message does not grow with the base); then
// tosses a generated hub packet of COUNT messages (default 10,000) over 50
// conferences with the built qtoss, once into JAM bases and once into 50
// boards of one Hudson base, and prints messages per second for both. Runs
// on the real file system under TMPDIR.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/hudson/hudson_base.h"
#include "platform/posix_dos.h"
#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that qtoss runs
// with the environment of the benchmark.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int conferences = 50;
constexpr int boards = 20;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The board number, padded to three digits, stands directly before the directory: board 7 in
// /tmp/x gives "007/tmp/x/". The board must have at most three digits, as the pad length is an
// unsigned subtraction; the callers pass 1 to 50.
std::string boardLocation(int board, const fs::path& dir) {
  std::string b = std::to_string(board);
  b.insert(0, 3 - b.size(), '0');
  return b + dir.string() + "/";
}

// Microseconds per message. baseRun returns the zeros when a board cannot be opened or a message
// cannot be written, so a row of zeros in the table means a failed run.
struct Figures {
  double writeUs = 0, readUs = 0;
};

Figures baseRun(int count) {
  qtoss::testing::ScopedTempDir dir;
  qtoss::PosixDos dos;
  qtoss::SharedFiles files(dos);
  // One object per board, all on the same directory and the same SharedFiles, and all open from
  // the first write to the last read.
  std::vector<std::unique_ptr<qtoss::hudson::HudsonBase>> base;
  for (int b = 1; b <= boards; ++b) {
    base.push_back(std::make_unique<qtoss::hudson::HudsonBase>(files));
    base.back()->setBasePath(boardLocation(b, dir.path()));
    if (!isOk(base.back()->openBase())) {
      std::fprintf(stderr, "cannot create the base\n");
      return {};
    }
    base.back()->setMailType(qtoss::MailType::Echo);
  }
  const std::string line = "A line of an ordinary echomail message, about sixty chars.";
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    // Message 0 goes to board 1, message 19 to board 20 and message 20 to board 1 again, so the
    // board changes at each message.
    qtoss::hudson::HudsonBase& b = *base[static_cast<std::size_t>(i % boards)];
    b.startNewMessage();
    b.setFrom("Sender " + std::to_string(i % 97));
    b.setTo("All");
    b.setSubject("Subject of message " + std::to_string(i));
    b.setDate("12-24-26");
    b.setTime("23:00");
    // The text is kept to 174 characters because the larger run puts 50,000 messages into one
    // base: 65,280 text blocks leave about 1.3 for each.
    for (int l = 0; l < 3; ++l) b.writeLine(line);
    if (!isOk(b.writeMessage())) {
      std::fprintf(stderr, "write failed at %d\n", i);
      return {};
    }
  }
  Figures f;
  f.writeUs = seconds(start) * 1e6 / count;

  start = Clock::now();
  int seen = 0;
  for (auto& b : base) {
    for (b->seekFirst(1); b->seekFound(); b->seekNext()) {
      b->readHeader();
      b->startText();
      while (!b->endOfText()) (void)b->readChar();
      ++seen;
    }
  }
  f.readUs = seconds(start) * 1e6 / count;
  // A short count is only reported; the read time is still divided by count, so it is then too
  // low.
  if (seen != count) std::fprintf(stderr, "read %d of %d messages\n", seen, count);
  for (auto& b : base) (void)b->closeBase();
  return f;
}

// The time runs from the spawn to the exit of qtoss, so its start-up and the unpacking of the
// packet are in it. Returns -1 when it cannot be started; a failed exit is reported, but its time
// is still returned.
double runQtoss(const fs::path& dir) {
  const std::string exe = qtoss::testing::binaryPath("qtoss").string();
  std::vector<std::string> args = {exe, "BENCH", "/I"};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn. The
  // list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Changes the directory in the child alone, so that qtoss runs where importRun wrote its files.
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

// The temporary stream closes at the end of the statement, so the file is complete before qtoss is
// started.
void writeText(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// The same packet tossed into JAM bases or into boards of one Hudson base.
double importRun(int count, char letter) {
  qtoss::testing::ScopedTempDir dir;
  const fs::path& root = dir.path();
  fs::create_directories(root / "qwk");
  fs::create_directories(root / "staging");
  fs::create_directories(root / "bases");
  {
    // The stream lives only in this block: it must be flushed and closed before zipPacket reads
    // the file.
    std::ofstream dat(root / "staging" / "MESSAGES.DAT", std::ios::binary);
    qtoss::testing::MessagesDatWriter writer(dat);
    for (int n = 0; n < count; ++n) {
      qtoss::testing::PacketMessage m;
      m.number = static_cast<std::uint32_t>(n + 1);
      // Groups the messages by conference: of 10,000, numbers 0 to 199 go to conference 1, 200 to
      // 399 to 2, and 9,999 to 50. The product is taken in long long, as it could outgrow an int.
      m.conference = static_cast<std::uint16_t>(1 + static_cast<long long>(n) * conferences / count);
      m.subject = "Bench message " + std::to_string(n);
      // Short enough for the 65,280 text blocks a Hudson base holds.
      const std::size_t size = 512 + static_cast<std::size_t>(n * 7919 % 1024);
      std::string words = "Message " + std::to_string(n) + " ";
      while (words.size() < size) words += "lorem ipsum dolor sit amet ";
      // The size runs from 512 to 1,535, and words may end a little past it. Message 1 has size
      // 1,263 and 1,279 characters of words, so it gets 17 full lines and one of 55.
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
    // The Hudson conferences share one directory and differ in the board number, as in
    // "H001/tmp/x/bases/"; each JAM conference has a base path of its own, as in
    // "J/tmp/x/bases/C1".
    const std::string id = letter == 'H' ? "H" + boardLocation(c, root / "bases")
                                         : "J" + (root / "bases" / ("C" + std::to_string(c))).string();
    hub += std::to_string(c) + "=" + id + ",1\r\n";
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

  std::printf("one Hudson base, %d boards\n%10s %16s %16s\n", boards, "messages", "write us/msg",
              "read us/msg");
  for (int count : {5'000, 50'000}) {
    const Figures f = baseRun(count);
    std::printf("%10d %16.2f %16.2f\n", count, f.writeUs, f.readUs);
  }
  std::printf("import over %d conferences\n%10s %14s %14s\n", conferences, "messages",
              "JAM msgs/s", "Hudson msgs/s");
  for (int count : counts) {
    // The packet depends on count alone, so both calls toss the same messages, each into a fresh
    // directory.
    const double jam = importRun(count, 'J');
    const double hudson = importRun(count, 'H');
    std::printf("%10d %14.0f %14.0f\n", count, count / jam, count / hudson);
  }
  return 0;
}
