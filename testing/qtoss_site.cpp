/*
 * Drives the built qtoss and qbase programs in a directory tree under one root and reads their
 * results back through files and program output. A test picks the base type, calls writeConfig,
 * drops packets or posts messages, runs qtoss, and then inspects the bases, HUB.REP or the log.
 * Paths derive from root_, and the base ids from baseType_ as well, so both the configuration and
 * the later qbase calls depend on that letter. The free functions at the end make packets with
 * known subjects to compare against what was stored.
 */
#include "testing/qtoss_site.h"

#include <algorithm>
#include <regex>
#include <stdexcept>

#include "testing/temp_dir.h"

namespace qtoss::testing {

namespace fs = std::filesystem;

QtossSite::QtossSite(fs::path root, int conferences)
    : root_(std::move(root)), conferences_(conferences) {}

// Conference 7 gives "E0007<dir>/" for E, "H007<dir>/" for H and, for J, "J<dir>/C7". The first
// two put the board number before one shared directory; the other letters name a separate base per
// conference.
std::string QtossSite::baseId(int conference) const {
  if (baseType_ == 'E') {
    // Board n of one Ezycom base whose root is baseDir().
    std::string board = std::to_string(conference);
    // Pads to four digits. The min keeps the unsigned subtraction from wrapping: a five-digit
    // number gets no zeros.
    board.insert(0, 4 - std::min<std::size_t>(board.size(), 4), '0');
    return "E" + board + baseDir().string() + "/";
  }
  if (baseType_ == 'H') {
    // Board n of one Hudson base in baseDir().
    std::string board = std::to_string(conference);
    board.insert(0, 3 - std::min<std::size_t>(board.size(), 3), '0');
    return "H" + board + baseDir().string() + "/";
  }
  return std::string(1, baseType_) + (baseDir() / ("C" + std::to_string(conference))).string();
}

// HUB.CFG records the base ids as they are now, so setBaseType has to come first; after a later
// change of letter, qtoss would still be told the old bases until this runs again. Directories
// that already exist are left as they are.
void QtossSite::writeConfig(const std::string& extraLines) {
  for (const fs::path& d : {configDir(), qwkDir(), repDir(), workDir(), baseDir(), scratchDir()})
    fs::create_directories(d);
  writeWholeFile(configDir() / "QTOSS.CFG",
                 "NAME=Joe Sysop\r\nQWKPATH=" + qwkDir().string() + "/\r\nREPPATH=" +
                     repDir().string() + "/\r\nWORKPATH=" + workDir().string() +
                     "/\r\nDUPECHECK=YES\r\n" + extraLines);
  std::string hub = "ORIGIN=1,Test BBS (1:2/3)\r\nHUBORIGIN=1, * Origin: the hub (1:2/1)\r\n";
  std::string names = std::to_string(conferences_) + "\r\n";
  for (int c = 1; c <= conferences_; ++c) {
    // For conference 2 of a J site this is "2=J<dir>/C2,1", and the line for HUB.CNF below is "2
    // Conference 2". Both files must number the conferences alike.
    hub += std::to_string(c) + "=" + baseId(c) + ",1\r\n";
    names += std::to_string(c) + " Conference " + std::to_string(c) + "\r\n";
  }
  writeWholeFile(configDir() / "HUB.CFG", hub);
  writeWholeFile(configDir() / "HUB.CNF", names);
}

// The packet is built completely outside qwkDir() and appears there under its final name by a
// rename, so a qtoss run already in progress cannot pick up a half-written archive. The empty
// CONTROL.DAT argument means the packet holds MESSAGES.DAT alone.
void QtossSite::dropPacket(const std::string& name,
                           const std::vector<PacketMessage>& messages) const {
  const fs::path staging = scratchDir() / ("staging-" + name);
  fs::create_directories(staging);
  writePacketFiles(staging, buildMessagesDat(messages), "");
  // The ending matters: zip appends .zip to an archive name without an extension, and the rename
  // below would then miss the file.
  const fs::path packed = staging / "packet.zip";
  zipPacket(packed, {staging / "MESSAGES.DAT"});
  std::error_code ec;
  fs::rename(packed, qwkDir() / name, ec);
  if (ec) {  // another file system: copied under a name no packet search matches
    fs::copy_file(packed, qwkDir() / ("~" + name));
    fs::rename(qwkDir() / ("~" + name), qwkDir() / name);
  }
  fs::remove_all(staging);
}

// Only describes the run, so a caller can pass it to BackgroundBinary to stop or kill qtoss
// midway, or let qtoss() run it to its end.
BinaryRun QtossSite::qtossRun(bool import) const {
  BinaryRun run;
  run.args = {binaryPath("qtoss").string(), "HUB"};
  if (import) run.args.push_back("/I");
  run.workDir = configDir();
  // Keeps an RA variable in the environment of whoever runs the tests from reaching the program.
  run.unsetEnv = {"RA"};
  run.env = {{"QTOSS", configDir().string()}, {"TMPDIR", scratchDir().string()}};
  return run;
}

BinaryResult QtossSite::qtoss(bool import) const { return runBinary(qtossRun(import)); }

// Picks the fields out of the JSON text with a pattern that needs "attributes" directly after
// "subject", so a change of order in qbase's output would make the list empty. The exit code is
// not looked at: a failed run with no such output also gives an empty list. Escapes inside a
// subject stay as they are written in the JSON.
std::vector<ListedMessage> QtossSite::messages(int conference) const {
  BinaryRun run;
  run.args = {binaryPath("qbase").string(), "list", baseId(conference), "--json"};
  const BinaryResult r = runBinary(run);
  std::vector<ListedMessage> out;
  // The subject part takes a backslash together with the character after it, so an escaped quote
  // does not end the subject early.
  static const std::regex entry(
      R"re("subject":"((?:[^"\\]|\\.)*)","attributes":\[([^\]]*)\])re");
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), entry), end; it != end; ++it) {
    // The quotes are part of the search, so an attribute that merely contains the word does not
    // count as sent.
    out.push_back({(*it)[1], std::string((*it)[2]).find("\"sent\"") != std::string::npos});
  }
  return out;
}

// A message tossed twice shows up as a count of 2, and a lost one has no entry at all.
std::map<std::string, int> QtossSite::storedSubjects() const {
  std::map<std::string, int> seen;
  for (int c = 1; c <= conferences_; ++c) {
    for (const ListedMessage& m : messages(c)) seen[m.subject] += 1;
  }
  return seen;
}

BinaryResult QtossSite::checkBase(int conference) const {
  BinaryRun run;
  run.args = {binaryPath("qbase").string(), "check", baseId(conference)};
  return runBinary(run);
}

bool QtossSite::postLocal(int conference, const std::string& subject,
                          const std::string& text) const {
  BinaryRun run;
  run.args = {binaryPath("qbase").string(), "post", baseId(conference), "--from", "Local User",
              "--to", "All", "--subject", subject, "--local", "--create"};
  // The message text reaches qbase through standard input, not as an argument.
  run.input = text;
  return runBinary(run).exitCode == 0;
}

// Walks HUB.MSG from header to header: block 1 is skipped, and each header's block count tells
// where the next header begins. Anything that breaks this chain throws instead of returning a
// partial list.
std::vector<ReplyEntry> QtossSite::replies() const {
  std::vector<ReplyEntry> out;
  const fs::path rep = repDir() / "HUB.REP";
  // Checked before unzip is looked for, so a site without a REP does not need unzip installed.
  if (!fs::exists(rep)) return out;
  const fs::path unzip = findOnPath("unzip");
  if (unzip.empty()) throw std::runtime_error("Info-ZIP unzip is not installed");
  BinaryRun run;
  // -p sends the member's bytes to standard output, so they arrive in r.out with no file to
  // extract or delete.
  run.args = {unzip.string(), "-p", rep.string(), "HUB.MSG"};
  const BinaryResult r = runBinary(run);
  if (r.exitCode != 0) throw std::runtime_error("unzip cannot read HUB.REP: " + r.err);
  const std::string& msg = r.out;
  if (msg.size() % qwkBlock != 0 || msg.size() < qwkBlock)
    throw std::runtime_error("HUB.MSG is not made of whole blocks");
  for (std::size_t at = qwkBlock; at < msg.size();) {
    const std::string h = msg.substr(at, qwkBlock);
    std::size_t blocks = 0;
    // stoul stops at the blanks after the digits, so "3     " gives 3. A field with no number
    // throws, leaves blocks at 0 and is refused just below.
    try {
      blocks = std::stoul(h.substr(116, 6));
    } catch (const std::exception&) {
    }
    // A count of 0 would keep the loop at the same offset for ever. In a 512-byte file, a count of
    // 3 at offset 128 ends exactly at 512 and passes, while 4 is refused.
    if (blocks < 1 || at + blocks * qwkBlock > msg.size())
      throw std::runtime_error("HUB.MSG has a bad block count at offset " + std::to_string(at));
    ReplyEntry e;
    // Without the casts to unsigned char, a byte such as 0xC8 could be sign-extended and spoil the
    // other half of the number.
    e.conference = static_cast<std::uint16_t>(static_cast<unsigned char>(h[123]) |
                                              (static_cast<unsigned char>(h[124]) << 8));
    // The field holds 25 bytes, so a longer subject comes back cut, and blanks at its end are lost
    // with the fill.
    e.subject = h.substr(71, 25);
    while (!e.subject.empty() && e.subject.back() == ' ') e.subject.pop_back();
    out.push_back(e);
    at += blocks * qwkBlock;
  }
  return out;
}

std::string QtossSite::log() const { return readWholeFile(configDir() / "QTOSS.LOG"); }

// Scans backwards counting newlines. The one that ends the log is counted too, hence the <=: with
// "a\nb\nc\n" and lines = 1 it stops at the second newline from the end. A log with fewer lines is
// returned whole.
std::string QtossSite::logTail(std::size_t lines) const {
  const std::string text = log();
  std::size_t at = text.size();
  for (std::size_t n = 0; at > 0 && n <= lines; --at) {
    if (text[at - 1] == '\n') ++n;
  }
  return text.substr(at);
}

std::vector<std::string> QtossSite::qwkFiles() const {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(qwkDir())) out.push_back(e.path().filename());
  // Directory order is unspecified; sorting lets tests compare the list directly.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// A stored *.MSG message: its number, then ".msg" (a file still being
// written has another name).
bool isNumberedMessage(const std::string& name) {
  // "12.msg" gives dot = 2. A bare ".msg" is too short and gives 0, so at least one digit is
  // required.
  const std::size_t dot = name.size() >= 5 ? name.size() - 4 : 0;
  if (dot == 0 || name.compare(dot, 4, ".msg") != 0) return false;
  return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Counts from file names and sizes without running qbase, so it can be polled while qtoss is
// writing. Errors are taken as nothing to count: a base not created yet adds 0, and a file that
// vanishes during the scan is passed over.
std::uint64_t QtossSite::indexedMessages() const {
  std::uint64_t entries = 0;
  std::error_code ec;
  if (baseType_ == 'F') {
    // One directory per conference, one file per message.
    for (int c = 1; c <= conferences_; ++c) {
      std::error_code dirEc;
      const fs::path dir = baseDir() / ("C" + std::to_string(c));
      for (fs::directory_iterator it(dir, dirEc), end; !dirEc && it != end; it.increment(dirEc)) {
        if (isNumberedMessage(it->path().filename().string())) ++entries;
      }
    }
    return entries;
  }
  for (fs::directory_iterator it(baseDir(), ec), end; !ec && it != end; it.increment(ec)) {
    // Record size by index file; 0 marks a file that is no index. The division below drops a
    // partly written record: 20 bytes of .jdx count as 2.
    const std::uint64_t entry = it->path().extension() == ".jdx"        ? 8
                                : it->path().extension() == ".sqi"      ? 12
                                : it->path().filename() == "msgidx.bbs" ? 3
                                                                        : 0;
    if (entry == 0) continue;
    std::error_code sizeEc;
    const auto size = fs::file_size(it->path(), sizeEc);
    if (!sizeEc) entries += size / entry;
  }
  return entries;
}

// conferences must be at least 1, since it is both a divisor and the upper end of a range. The
// same generator state gives the same packet again with the same library.
std::vector<PacketMessage> markedMessages(const std::string& tag, int count, int conferences,
                                          std::mt19937& rng) {
  std::vector<PacketMessage> out;
  std::uniform_int_distribution<int> conference(1, conferences);
  // 100 messages over 5 conferences give runs of 1 to 40. The max keeps the range valid for small
  // counts: 1 message over 3 conferences would otherwise end at 0.
  std::uniform_int_distribution<int> runLength(1, std::max(1, 2 * count / conferences));
  std::uniform_int_distribution<int> fill(0, 400);
  while (static_cast<int>(out.size()) < count) {
    const int c = conference(rng);
    // The size is tested here as well, so the last run is cut short and exactly count messages
    // come out.
    for (int n = runLength(rng); n > 0 && static_cast<int>(out.size()) < count; --n) {
      const std::string marker = tag + "-" + std::to_string(out.size());
      PacketMessage m;
      m.number = static_cast<std::uint32_t>(out.size() + 1);
      m.conference = static_cast<std::uint16_t>(c);
      m.subject = marker;
      // The filler of 0 to 400 characters varies the number of text blocks: with tag "t", message
      // 0 takes 12 to 412 bytes, so 1 to 4 blocks.
      m.lines = {"Marker " + marker, std::string(static_cast<std::size_t>(fill(rng)), 'x')};
      out.push_back(std::move(m));
    }
  }
  return out;
}

std::vector<std::string> subjectsOf(const std::vector<ListedMessage>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.subject);
  return out;
}

std::vector<PacketMessage> roundTripPacket() {
  std::vector<PacketMessage> packet;
  for (int i = 0; i < 9; ++i) {
    packet.push_back(packetMessage(static_cast<std::uint16_t>(i % 3 + 1), "Hub " + std::to_string(i),
                                   {"Line one of " + std::to_string(i), "Line two"}));
  }
  std::vector<std::string> longLines;
  // With line ends these lines come to 18490 bytes, so this one message spans 145 text blocks plus
  // its header.
  for (int i = 0; i < 600; ++i) longLines.push_back("A long message line number " + std::to_string(i));
  packet.push_back(packetMessage(2, "Long one", longLines));
  return packet;
}

}  // namespace qtoss::testing
