// Exports N messages spread over 50 JAM bases into a reply packet, for N of
// 10,000 and 100,000 (or the counts given), and prints messages per second
// (scan, re-flow, reply file, built-in ZIP pack and check, Sent marks) and
// the peak memory, so that linear scaling shows as equal rates. Beside it
// Debian's crashmail scans the same messages into a FidoNet packet for one
// node, and the ratio is printed; and the floor: the base files read, and
// the reply file deflated (in one piece, by the deflater the built-in PKZIP
// uses) into a file and synced. The size of qtoss's packet is printed.
//
// crashmail 1.7 as Debian builds it reads the JAM records through signed
// chars: every byte at or above 0x80 of a 16- or 32-bit field is taken as
// negative, so a header at offset 0x4f0 is looked for at 0x3f0, and the
// type-local bit (0x00800000) reads as 0xff800000, deleted. It misreads the
// bases it writes itself the same way. So the messages are echomail (whose
// type bit it reads right), their texts are of a length whose bytes are all
// below 0x80, and crashmail gets copies laid out anew, each header and text
// at an offset whose bytes are all below 0x80 (zeros between them), the same
// records otherwise. Its ratio is printed only when it sent every message.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#ifdef QTOSS_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/jam/jam_base.h"
#include "platform/posix_dos.h"
#include "runner/builtin_zip.h"
#include "runner/posix_spawner.h"
#include "runner/run_program.h"
#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"
#include "tosser/archivers.h"
#include "tosser/export.h"
#include "tosser/run_state.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int conferences = 50;
constexpr std::uint32_t baseHeaderSize = 1024;
constexpr std::uint32_t msgHeaderSize = 76;

bool fillBases(qtoss::SharedFiles& files, const qtoss::testing::ScopedTempDir& dir, int count) {
  const std::string line = "A line of an ordinary echomail message, about sixty chars.";
  for (int c = 0; c < conferences; ++c) {
    qtoss::jam::JamBase base(files);
    base.setBasePath(dir.file("c" + std::to_string(c)));
    if (!isOk(base.createBase(200, 10)) || !isOk(base.openBase())) return false;
    base.lockBase();
    for (int i = c; i < count; i += conferences) {
      base.startNewMessage();
      base.setFrom("Sender " + std::to_string(i % 97));
      base.setTo("All");
      base.setSubject("Subject of message " + std::to_string(i));
      base.setLocal(true);
      base.setMailType(qtoss::MailType::Echo);
      // 785 bytes of text: 0x311, which crashmail reads right.
      for (int l = 0; l < 13; ++l) base.writeLine(line);
      base.writeLine("--- An editor 1.0");
      if (!isOk(base.writeMessage())) return false;
    }
    base.unlockBase();
    (void)base.closeBase();
  }
  return true;
}

double secondsOf(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double childCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

double selfCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

std::uint32_t get32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

bool readableByCrashmail(std::uint32_t v) { return (v & 0x80808080U) == 0; }

// The first offset from at on whose bytes are all below 0x80.
std::uint32_t readableOffset(std::uint32_t at) {
  for (int k = 0; k < 4; ++k) {
    if ((at >> (8 * k) & 0x80U) != 0) {
      at = k == 3 ? 0xffffffffU : ((at >> (8 * k + 8)) + 1) << (8 * k + 8);
      k = -1;
    }
  }
  return at;
}

void appendAt(std::string& file, std::uint32_t at, const std::string& bytes) {
  file.resize(at, '\0');
  file += bytes;
}

// Copies of the bases of dir, made before the export marks their messages
// Sent, for crashmail.
void copyBases(const qtoss::testing::ScopedTempDir& dir) {
  fs::create_directories(dir.path() / "cm" / "copy");
  for (int c = 0; c < conferences; ++c) {
    const std::string name = "c" + std::to_string(c);
    for (const char* ext : {".jhr", ".jdt", ".jdx"}) {
      fs::copy_file(dir.file(name + ext), dir.path() / "cm" / "copy" / (name + ext));
    }
  }
}

// The copies laid out anew: the same base header, index records, message
// headers and texts, each header and text moved to an offset crashmail reads
// right. False when a base holds a field it would misread all the same.
bool layOutForCrashmail(const qtoss::testing::ScopedTempDir& dir) {
  const fs::path cm = dir.path() / "cm";
  fs::create_directories(cm / "jam");
  for (int c = 0; c < conferences; ++c) {
    const std::string name = "c" + std::to_string(c);
    const std::string jhr = qtoss::testing::readWholeFile(cm / "copy" / (name + ".jhr"));
    const std::string jdt = qtoss::testing::readWholeFile(cm / "copy" / (name + ".jdt"));
    std::string jdx = qtoss::testing::readWholeFile(cm / "copy" / (name + ".jdx"));
    std::string hdrOut = jhr.substr(0, baseHeaderSize), txtOut;
    for (std::size_t at = 0; at + 8 <= jdx.size(); at += 8) {
      const std::uint32_t offset = get32(jdx, at + 4);
      std::string header = jhr.substr(offset, msgHeaderSize);
      header += jhr.substr(offset + msgHeaderSize, get32(header, 8));
      const std::uint32_t textLength = get32(header, 64);
      const std::uint32_t textAt = readableOffset(static_cast<std::uint32_t>(txtOut.size()));
      appendAt(txtOut, textAt, jdt.substr(get32(header, 60), textLength));
      put32(header, 60, textAt);
      const std::uint32_t headerAt = readableOffset(static_cast<std::uint32_t>(hdrOut.size()));
      appendAt(hdrOut, headerAt, header);
      put32(jdx, at + 4, headerAt);
      if (!readableByCrashmail(textLength) || !readableByCrashmail(get32(header, 52)) ||
          !readableByCrashmail(get32(header, 8)) || headerAt == 0xffffffffU ||
          textAt == 0xffffffffU) {
        return false;
      }
    }
    qtoss::testing::writeWholeFile(cm / "jam" / (name + ".jhr"), hdrOut);
    qtoss::testing::writeWholeFile(cm / "jam" / (name + ".jdt"), txtOut);
    qtoss::testing::writeWholeFile(cm / "jam" / (name + ".jdx"), jdx);
    qtoss::testing::writeWholeFile(cm / "jam" / (name + ".jlr"), "");
  }
  return true;
}

// The messages of the type-2 packets in dir.
int packetMessages(const fs::path& dir) {
  int count = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() != ".pkt") continue;
    const std::string p = qtoss::testing::readWholeFile(e.path());
    std::size_t at = 58;
    while (at + 2 <= p.size() && p[at] == 2 && p[at + 1] == 0) {
      at += 14;
      for (int field = 0; field < 5 && at < p.size(); ++field) {  // date, to, from, subject, text
        const std::size_t end = p.find('\0', at);
        at = end == std::string::npos ? p.size() : end + 1;
      }
      ++count;
    }
  }
  return count;
}

struct CrashmailScan {
  double seconds = -1;  // -1: not installed, failed, or did not send every message
  double cpuSeconds = 0;
};

// crashmail scanning the copies of the bases of dir for 1:1/2.
CrashmailScan crashmailScan(const qtoss::testing::ScopedTempDir& dir, int count) {
  CrashmailScan scan;
  const fs::path crashmail = qtoss::testing::findOnPath("crashmail");
  if (crashmail.empty()) return scan;
  const fs::path cm = dir.path() / "cm";
  for (const char* sub : {"jam", "inb", "outb", "tmp"}) fs::create_directories(cm / sub);
  std::string prefs = "SYSOP \"Bench\"\nLOGFILE \"" + (cm / "cm.log").string() +
                      "\"\nLOGLEVEL 1\nDUPEFILE \"" + (cm / "dupes").string() +
                      "\" 2000\nDUPEMODE IGNORE\nSTATSFILE \"" + (cm / "stats").string() +
                      "\"\nINBOUND \"" + (cm / "inb").string() +
                      "\"\nOUTBOUND \"" + (cm / "outb").string() + "\"\nTEMPDIR \"" +
                      (cm / "tmp").string() + "\"\nCREATEPKTDIR \"" + (cm / "tmp").string() +
                      "\"\nPACKETDIR \"" + (cm / "outb").string() +
                      "\"\nAKA 1:1/1\nDOMAIN \"FidoNet\"\nNODE 1:1/2 \"\" \"\"\n";
  for (int c = 0; c < conferences; ++c) {
    const std::string name = "c" + std::to_string(c);
    prefs += "AREA \"CONF" + std::to_string(c) + "\" 1:1/1 JAM \"" + (cm / "jam" / name).string() +
             "\"\nEXPORT 1:1/2\n";
  }
  std::ofstream(cm / "crashmail.prefs", std::ios::binary) << prefs;
  qtoss::testing::BinaryRun run;
  run.args = {crashmail.string(), "SETTINGS", (cm / "crashmail.prefs").string(), "SCAN"};
  run.workDir = cm;
  const double cpuBefore = childCpuSeconds();
  const auto start = Clock::now();
  const qtoss::testing::BinaryResult r = qtoss::testing::runBinary(run);
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = childCpuSeconds() - cpuBefore;
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(cm / "outb")) {
    if (e.is_regular_file()) bytes += e.file_size();
  }
  const int sent = packetMessages(cm / "outb");
  std::printf("%7d messages, crashmail scan:     %8.0f msgs/s (%.2f s, cpu %.2f s), exit %d, %d "
              "messages in %ju packet bytes\n",
              count, count / secs, secs, cpu, r.exitCode, sent, bytes);
  // What crashmail could not read or write is in its log: counted, with the
  // first such line, and then no ratio is printed.
  std::ifstream log(cm / "cm.log");
  std::string line, first;
  int complaints = 0;
  while (std::getline(log, line)) {
    if (line.empty() || (line[0] != '!' && line[0] != '%')) continue;
    if (first.empty()) first = line;
    ++complaints;
  }
  if (complaints > 0) {
    std::printf("crashmail logged %d errors, the first: %s\n", complaints, first.c_str());
    return scan;
  }
  if (r.exitCode != 0 || sent != count) return scan;
  scan.seconds = secs;
  scan.cpuSeconds = cpu;
  return scan;
}

// Deflates all of in into out (room enough); the packed size, 0 on failure.
std::size_t deflateWhole(const std::string& in, std::vector<std::uint8_t>& out) {
#ifdef QTOSS_HAVE_ISAL
  auto stream = std::make_unique<isal_zstream>();
  std::vector<std::uint8_t> levelBuffer(ISAL_DEF_LVL3_DEFAULT);
  isal_deflate_init(stream.get());
  stream->level = 3;
  stream->level_buf = levelBuffer.data();
  stream->level_buf_size = static_cast<std::uint32_t>(levelBuffer.size());
  stream->gzip_flag = IGZIP_DEFLATE;
  stream->end_of_stream = 1;
  stream->flush = NO_FLUSH;
  stream->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in.data()));
  stream->avail_in = static_cast<std::uint32_t>(in.size());
  stream->next_out = out.data();
  stream->avail_out = static_cast<std::uint32_t>(out.size());
  if (isal_deflate(stream.get()) != COMP_OK || stream->internal_state.state != ZSTATE_END) return 0;
  return stream->total_out;
#else
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return 0;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  const std::size_t made = z.total_out;
  deflateEnd(&z);
  return rc == Z_STREAM_END ? made : 0;
#endif
}


// The floor of the export: every file of the bases read, and the reply file
// deflated in one call (as fast as the built-in PKZIP's deflater goes: the
// same one, at the same level, without its pieces) into a file that is
// synced. Nothing else of the export is in it: no parsing, re-flowing,
// marking or checking.
double exportFloor(const qtoss::testing::ScopedTempDir& dir, qtoss::PosixDos& dos) {
  const fs::path unpacked = dir.path() / "floor";
  fs::create_directories(unpacked);
  qtoss::zip::ExtractOptions options;
  if (qtoss::zip::extractZip(dos, dir.file("rep/HUB.REP"), unpacked.string() + "/", options) !=
      qtoss::zip::exitOk) {
    return -1;
  }
  const std::string reply = qtoss::testing::readWholeFile(unpacked / "HUB.MSG");
  std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(reply.size())) + 65536);
  const auto start = Clock::now();
  std::vector<char> buffer(1 << 20);
  std::uintmax_t read = 0;
  for (int c = 0; c < conferences; ++c) {
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
      const int fd = ::open(dir.file("c" + std::to_string(c) + ext).c_str(), O_RDONLY);
      if (fd < 0) return -1;
      for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
        read += static_cast<std::uintmax_t>(got);
      }
      ::close(fd);
    }
  }
  const std::size_t size = deflateWhole(reply, packed);
  if (size == 0) return -1;
  const int out = ::open((unpacked / "floor.rep").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || ::write(out, packed.data(), size) != static_cast<ssize_t>(size) ||
      ::fsync(out) != 0) {
    return -1;
  }
  ::close(out);
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("export floor:                          %.2f s (%ju base bytes read, %zu reply bytes "
              "deflated to %zu by %s, written and synced)\n",
              secs, read, reply.size(), size, std::string(qtoss::zip::deflaterName()).c_str());
  return secs;
}

void run(int count) {
  qtoss::testing::ScopedTempDir dir;
  qtoss::PosixDos dos;
  qtoss::SharedFiles files(dos);
  if (!fillBases(files, dir, count)) {
    std::fprintf(stderr, "cannot fill the bases\n");
    return;
  }
  copyBases(dir);
  qtoss::RunState state(dos, nullptr);
  if (!isOk(state.log.open(dir.file("QTOSS.LOG")))) return;
  state.bbsId = "HUB";
  state.settings.repPath = dir.file("rep") + "/";
  state.settings.workPath = dir.file("work") + "/";
  (void)dos.makeDir(dir.file("rep"));
  (void)dos.makeDir(dir.file("work"));
  state.settings.originLines[1] = " * Origin: bench (1:2/3)";
  for (int c = 0; c < conferences; ++c) {
    state.conferences.addConference("J" + dir.file("c" + std::to_string(c)), 1,
                                    static_cast<std::uint16_t>(c + 1), false);
  }
  qtoss::PosixSpawner spawner;
  qtoss::Runner runner(dos, spawner);
  qtoss::Archivers archivers(dos, runner);

  const double cpuBefore = selfCpuSeconds();
  const auto start = Clock::now();
  const qtoss::ExportResult r = qtoss::exportRun(state, archivers);
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = selfCpuSeconds() - cpuBefore;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::error_code noSize;
  const std::uintmax_t repSize = fs::file_size(dir.file("rep/HUB.REP"), noSize);
  std::printf("%7d messages from %d JAM bases: %8.0f msgs/s (%.2f s, cpu %.2f s), %s, REP %ju "
              "bytes, peak RSS %ld KiB\n",
              count, conferences, r.exported / secs, secs, cpu,
              r.outcome == qtoss::ExportOutcome::Packed ? "packed" : "NOT PACKED",
              noSize ? std::uintmax_t{0} : repSize, usage.ru_maxrss);
  // For profiling qtoss's part alone.
  if (std::getenv("QTOSS_BENCH_QTOSS_ONLY") != nullptr) return;
  const bool readable = layOutForCrashmail(dir);
  if (!readable) std::printf("the bases hold fields crashmail misreads: no crashmail scan\n");
  const CrashmailScan crashmail = readable ? crashmailScan(dir, count) : CrashmailScan{};
  const double floor = exportFloor(dir, dos);
  if (crashmail.seconds > 0) {
    std::printf("ratio qtoss/crashmail speed: %.2f (cpu %.2f)\n", crashmail.seconds / secs,
                crashmail.cpuSeconds / cpu);
  }
  if (floor > 0) std::printf("qtoss/floor time: %.2f\n", secs / floor);
}

}  // namespace

// Each count in a process of its own, so that its peak memory is its own.
void runApart(int count) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    run(count);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    runApart(10'000);
    runApart(100'000);
  }
  for (int i = 1; i < argc; ++i) runApart(std::atoi(argv[i]));
  return 0;
}
