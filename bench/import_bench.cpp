// import_bench [COUNT...] [one|grouped|interleaved|short...]: tosses generated hub packets of COUNT messages
// (default 10000 and 100000) over 50 conferences into JAM bases with the
// built qtoss, in three layouts (all in one conference, grouped by
// conference as hubs send them, interleaved: each message in the next
// conference) with texts of 1 to 8 KB, and one conference with short texts
// (200 to 500 bytes). For each it prints the wall and CPU time and the peak
// memory; beside it the same messages, as a FidoNet type-2 packet, tossed
// into JAM areas by Debian's crashmail, and the ratio; and the I/O floor:
// inflating MESSAGES.DAT out of the packet with the fastest inflater the
// built-in PKUNZIP has (ISA-L, else zlib), plus writing the base
// files qtoss made afresh and syncing them. Run by hand; it writes a few
// hundred MB under TMPDIR.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <zlib.h>
#ifdef QTOSS_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace fs = std::filesystem;
using qtoss::testing::PacketMessage;

namespace {

constexpr int conferences = 50;

struct Measured {
  double seconds = 0;
  double cpuSeconds = 0;  // user + system, steadier than the wall time on a busy machine
  long peakKb = 0;
  int status = -1;
};

// Runs args in dir and measures wall time and the child's peak resident size.
Measured measure(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Measured m;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return m;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKb = usage.ru_maxrss;
  auto secondsOf = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  m.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

enum class Layout { One, Grouped, Interleaved };

struct Workload {
  Layout layout = Layout::Grouped;
  bool shortTexts = false;
  const char* name() const {
    if (shortTexts) return "one conference, short texts";
    switch (layout) {
      case Layout::One: return "one conference";
      case Layout::Grouped: return "50 conferences grouped";
      case Layout::Interleaved: return "50 conferences interleaved";
    }
    return "";
  }
};

std::uint16_t conferenceOf(int n, int count, Layout layout) {
  switch (layout) {
    case Layout::One: return 1;
    case Layout::Grouped:
      return static_cast<std::uint16_t>(1 + static_cast<long long>(n) * conferences / count);
    case Layout::Interleaved: return static_cast<std::uint16_t>(1 + n % conferences);
  }
  return 1;
}

// The n-th message of count: the same for both tossers.
PacketMessage benchMessage(int n, int count, const Workload& w, std::mt19937& rng) {
  PacketMessage m;
  m.number = static_cast<std::uint32_t>(n + 1);
  m.conference = conferenceOf(n, count, w.layout);
  m.from = "Writer " + std::to_string(n % 97);
  m.to = "All";
  m.subject = "Bench message " + std::to_string(n);
  m.netTag = true;
  const std::size_t size = w.shortTexts ? 200 + rng() % 300 : 1024 + rng() % (7 * 1024);
  std::string words = "Message " + std::to_string(n) + " ";
  while (words.size() < size) words += "lorem ipsum dolor sit amet " + std::to_string(rng() % 1000) + " ";
  for (std::size_t at = 0; at < size; at += 72) m.lines.push_back(words.substr(at, 72));
  m.lines.push_back(" * Origin: Bench hub (1:1/2)");
  return m;
}

void le16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// FidoNet type-2 packet from 1:1/2 to 1:1/1: 58-byte header, packed
// messages (type 2, addresses, attributes, cost, date, NUL-ended names and
// text), and a zero word at the end.
class PktWriter {
 public:
  explicit PktWriter(const fs::path& p) : out_(p, std::ios::binary) {
    std::string h;
    for (unsigned v : {2u, 1u, 2026u, 11u, 22u, 13u, 0u, 0u, 0u, 2u, 1u, 1u}) le16(h, v);
    h.push_back(0);              // product code
    h.push_back(0);              // serial
    h.append(8, '\0');           // password
    le16(h, 1);                  // origin zone
    le16(h, 1);                  // destination zone
    h.append(20, '\0');
    out_ << h;
  }
  void add(const PacketMessage& m) {
    std::string r;
    for (unsigned v : {2u, 2u, 1u, 1u, 1u, 0u, 0u}) le16(r, v);
    std::string date = "22 Dec 26  13:00:00";
    r += date;
    r.push_back(0);
    r += m.to;
    r.push_back(0);
    r += m.from;
    r.push_back(0);
    r += m.subject;
    r.push_back(0);
    r += "AREA:CONF" + std::to_string(m.conference) + "\r";
    for (const auto& l : m.lines) r += l + "\r";
    r += "SEEN-BY: 1/1 2\r";
    r.push_back(0);
    out_ << r;
  }
  void finish() {
    std::string end;
    le16(end, 0);
    out_ << end;
  }

 private:
  std::ofstream out_;
};

// Messages in the JAM bases under dir: 8 index bytes each.
std::uintmax_t storedMessages(const fs::path& dir) {
  std::uintmax_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".jdx") n += e.file_size() / 8;
  }
  return n;
}

void writeText(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Inflates the first member of a ZIP file (a deflated one, as zip makes it)
// and drops what comes out; the seconds it took, or -1. Read in pieces, so
// that the bench's own memory stays small beside the tossers it measures.
#ifdef QTOSS_HAVE_ISAL
constexpr const char* inflaterName = "ISA-L";
#else
constexpr const char* inflaterName = "zlib";
#endif
double inflateSeconds(const fs::path& zip) {
  std::ifstream in(zip, std::ios::binary);
  unsigned char local[30];
  if (!in.read(reinterpret_cast<char*>(local), sizeof local)) return -1;
  auto le16At = [&](std::size_t at) { return local[at] | static_cast<unsigned>(local[at + 1]) << 8; };
  if (local[0] != 'P' || local[1] != 'K' || local[2] != 3 || local[3] != 4 || le16At(8) != 8) return -1;
  in.seekg(static_cast<std::streamoff>(30 + le16At(26) + le16At(28)));
  std::vector<unsigned char> piece(1 << 16), out(1 << 20);
  auto readPiece = [&] {
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    return static_cast<std::uint32_t>(in.gcount());
  };
  const auto start = std::chrono::steady_clock::now();
#ifdef QTOSS_HAVE_ISAL
  // ISA-L, the inflater of the built-in PKUNZIP (which also keeps the CRC).
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  while (state->block_state != ISAL_BLOCK_FINISH) {
    if (state->avail_in == 0) {
      state->next_in = piece.data();
      state->avail_in = readPiece();
      if (state->avail_in == 0) return -1;
    }
    state->next_out = out.data();
    state->avail_out = static_cast<std::uint32_t>(out.size());
    if (isal_inflate(state.get()) != ISAL_DECOMP_OK) return -1;
  }
  return secondsSince(start);
#else
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return -1;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.avail_in == 0) {
      z.next_in = piece.data();
      z.avail_in = readPiece();
      if (z.avail_in == 0) break;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? secondsSince(start) : -1;
#endif
}

// Writes as many bytes as each file of from holds into a fresh file under
// to, then syncs them all (their writing started together, each then
// waited for): the least any tosser must do to leave that much on the disk.
double rewriteSeconds(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  const std::vector<char> piece(1 << 20, 'x');
  const auto start = std::chrono::steady_clock::now();
  std::vector<int> written;
  for (const auto& e : fs::directory_iterator(from)) {
    const int fd = ::open((to / e.path().filename()).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return -1;
    written.push_back(fd);
    for (std::uintmax_t left = e.file_size(); left > 0;) {
      const ssize_t n = ::write(fd, piece.data(), std::min<std::uintmax_t>(left, piece.size()));
      if (n <= 0) break;
      left -= static_cast<std::uintmax_t>(n);
    }
  }
  for (int fd : written) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  for (int fd : written) {
    ::fsync(fd);
    ::close(fd);
  }
  return secondsSince(start);
}

struct Figures {
  std::string name;
  int count = 0;
  double qtoss = 0, qtossCpu = 0, crashmail = 0, crashmailCpu = 0, floor = 0;
  long qtossKb = 0, crashmailKb = 0;
};
std::vector<Figures> summary;

void runOne(int count, const Workload& w) {
  qtoss::testing::ScopedTempDir dir;
  const fs::path& root = dir.path();
  fs::create_directories(root / "qwk");
  fs::create_directories(root / "staging");
  fs::create_directories(root / "cm" / "inb");
  fs::create_directories(root / "cm" / "outb");
  fs::create_directories(root / "cm" / "tmp");
  fs::create_directories(root / "cm" / "jam");

  std::mt19937 rng(42);
  {
    std::ofstream dat(root / "staging" / "MESSAGES.DAT", std::ios::binary);
    qtoss::testing::MessagesDatWriter writer(dat);
    PktWriter pkt(root / "cm" / "inb" / "00000001.pkt");
    for (int n = 0; n < count; ++n) {
      const PacketMessage m = benchMessage(n, count, w, rng);
      writer.add(m);
      pkt.add(m);
    }
    writer.finish();
    pkt.finish();
  }
  qtoss::testing::zipPacket(root / "qwk" / "BENCH.QWK", {root / "staging" / "MESSAGES.DAT"});
  fs::remove_all(root / "staging");

  // The packet is gone once tossed: its inflation is timed first.
  const double inflated = inflateSeconds(root / "qwk" / "BENCH.QWK");
  std::string cfg = "NAME=Bench\r\nQWKPATH=" + (root / "qwk").string() + "/\r\nDUPECHECK=YES\r\n";
  writeText(root / "QTOSS.CFG", cfg);
  std::string hub, cnf = std::to_string(conferences) + "\r\n";
  std::string cm =
      "SYSOP \"Bench\"\nLOGFILE \"" + (root / "cm" / "cm.log").string() + "\"\nLOGLEVEL 1\n" +
      "DUPEFILE \"" + (root / "cm" / "dupes").string() + "\" 2000\nDUPEMODE IGNORE\n" +
      "INBOUND \"" + (root / "cm" / "inb").string() + "\"\nOUTBOUND \"" +
      (root / "cm" / "outb").string() + "\"\nTEMPDIR \"" + (root / "cm" / "tmp").string() +
      "\"\nCREATEPKTDIR \"" + (root / "cm" / "tmp").string() + "\"\nPACKETDIR \"" +
      (root / "cm" / "outb").string() + "\"\nAKA 1:1/1\nDOMAIN \"FidoNet\"\n" +
      "NODE 1:1/2 \"\" \"\"\nNETMAIL \"NETMAIL\" 1:1/1 JAM \"" +
      (root / "cm" / "jam" / "NETMAIL").string() + "\"\nAREA \"BAD\" 1:1/1 JAM \"" +
      (root / "cm" / "jam" / "BAD").string() + "\"\n";
  for (int c = 1; c <= conferences; ++c) {
    hub += std::to_string(c) + "=J" + (root / "jam" / ("C" + std::to_string(c))).string() + ",1\r\n";
    cnf += std::to_string(c) + " Conf" + std::to_string(c) + "\r\n";
    cm += "AREA \"CONF" + std::to_string(c) + "\" 1:1/1 JAM \"" +
          (root / "cm" / "jam" / ("C" + std::to_string(c))).string() + "\"\nEXPORT 1:1/2\n";
  }
  writeText(root / "BENCH.CFG", hub);
  writeText(root / "BENCH.CNF", cnf);
  writeText(root / "cm" / "crashmail.prefs", cm);

  // QTOSS_BENCH_WRAP runs qtoss under a tracer or profiler, for example
  // "strace -c -o /tmp/qtoss.strace" or "perf record -o /tmp/qtoss.perf".
  std::vector<std::string> qargs;
  if (const char* wrap = std::getenv("QTOSS_BENCH_WRAP")) {
    std::string word;
    for (const char* p = wrap;; ++p) {
      if (*p == ' ' || *p == '\0') {
        if (!word.empty()) qargs.push_back(word);
        word.clear();
        if (*p == '\0') break;
      } else {
        word += *p;
      }
    }
    if (!qargs.empty() && qargs[0].find('/') == std::string::npos) {
      qargs[0] = qtoss::testing::findOnPath(qargs[0]).string();
    }
  }
  qargs.push_back(qtoss::testing::binaryPath("qtoss").string());
  qargs.push_back("BENCH");
  qargs.push_back("/I");
  const Measured q = measure(qargs, root);
  std::printf("-- %s\n", w.name());
  Figures fig;
  fig.name = w.name();
  fig.count = count;
  fig.qtoss = q.seconds;
  fig.qtossCpu = q.cpuSeconds;
  fig.qtossKb = q.peakKb;
  std::printf(
      "qtoss      %7d messages: %7.2f s  %9.0f msgs/s  cpu %6.2f s  peak %6ld KB  exit %d  "
      "stored %ju\n",
      count, q.seconds, count / q.seconds, q.cpuSeconds, q.peakKb, q.status,
      storedMessages(root / "jam"));

  auto floor = [&] {
    const double written = rewriteSeconds(root / "jam", root / "floor");
    fig.floor = inflated + written;
    std::printf("I/O floor  %7d messages: %7.2f s  (%s inflate %.2f s, base bytes written and synced %.2f s)\n",
                count, fig.floor, inflaterName, inflated, written);
  };
  const fs::path crashmail = qtoss::testing::findOnPath("crashmail");
  if (crashmail.empty()) {
    std::printf("crashmail is not installed: no comparison\n");
    floor();
    summary.push_back(fig);
    return;
  }
  const Measured c = measure({crashmail.string(), "SETTINGS", (root / "cm" / "crashmail.prefs").string(),
                              "TOSSFILE", (root / "cm" / "inb" / "00000001.pkt").string(),
                              "NOSECURITY"},
                             root / "cm");
  std::printf(
      "crashmail  %7d messages: %7.2f s  %9.0f msgs/s  cpu %6.2f s  peak %6ld KB  exit %d  "
      "stored %ju\n",
      count, c.seconds, count / c.seconds, c.cpuSeconds, c.peakKb, c.status,
      storedMessages(root / "cm" / "jam"));
  floor();
  std::printf("ratio qtoss/crashmail speed: %.2f (CPU %.2f); qtoss/floor time: %.2f\n",
              c.seconds / q.seconds, c.cpuSeconds / q.cpuSeconds, q.seconds / fig.floor);
  fig.crashmail = c.seconds;
  fig.crashmailCpu = c.cpuSeconds;
  fig.crashmailKb = c.peakKb;
  summary.push_back(fig);
}

void printSummary() {
  std::printf("\n%-30s %8s %9s %9s %7s %7s %8s %7s %9s %9s\n", "import into JAM", "messages",
              "qtoss s", "crashm s", "ratio", "cpu", "floor s", "÷floor", "qtoss KB", "crashm KB");
  for (const Figures& f : summary) {
    const double ratio = f.qtoss > 0 ? f.crashmail / f.qtoss : 0;
    const double cpu = f.qtossCpu > 0 ? f.crashmailCpu / f.qtossCpu : 0;
    const double overFloor = f.floor > 0 ? f.qtoss / f.floor : 0;
    std::printf("%-30s %8d %9.2f %9.2f %6.2fx %6.2fx %8.2f %6.2fx %9ld %9ld\n", f.name.c_str(),
                f.count, f.qtoss, f.crashmail, ratio, cpu, f.floor, overFloor, f.qtossKb,
                f.crashmailKb);
  }
  std::printf("(ratio: crashmail's time / qtoss's; cpu: the same over user + system time; "
              "÷floor: qtoss's time / the floor's; %u cores)\n",
              std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  // Numbers are message counts; the words one, grouped, interleaved and
  // short pick layouts (all four when none is named).
  std::vector<int> counts;
  std::vector<Workload> layouts;
  const std::pair<const char*, Workload> named[] = {{"one", {Layout::One, false}},
                                                    {"grouped", {Layout::Grouped, false}},
                                                    {"interleaved", {Layout::Interleaved, false}},
                                                    {"short", {Layout::One, true}}};
  for (int i = 1; i < argc; ++i) {
    bool word = false;
    for (const auto& [name, w] : named) {
      if (std::strcmp(argv[i], name) == 0) {
        layouts.push_back(w);
        word = true;
      }
    }
    if (!word) counts.push_back(std::atoi(argv[i]));
  }
  if (counts.empty()) counts = {10000, 100000};
  if (layouts.empty()) {
    for (const auto& [name, w] : named) layouts.push_back(w);
  }
  for (int n : counts) {
    for (const Workload& w : layouts) runOne(n, w);
  }
  printSummary();
  return 0;
}
