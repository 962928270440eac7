/*
 * Lays out QWK packets block by block. A message becomes one 128-byte header block plus text
 * filled up to whole blocks, and the text is built first because its size gives the block count
 * stored in the header. MessagesDatWriter puts out the packet header block when constructed, one
 * message per add and the trailing blocks in finish; buildMessagesDat runs that sequence into a
 * string and then applies the cut. The finished bytes can go to disk with writePacketFiles and
 * into an archive with zipPacket, which runs the external zip program.
 */
#include "testing/packet_builder.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss::testing {

namespace {

// Replaces as many bytes as it removes, so the block keeps its length: text longer than width is
// cut, shorter text leaves the old fill behind it.
void put(std::string& block, std::size_t offset, std::size_t width, std::string_view text) {
  block.replace(offset, std::min(width, text.size()), text.substr(0, width));
}

// "AB" becomes one A and 127 Bs, 200 bytes are cut to 128, and an empty string gives a block of
// blanks.
std::string fitBlock(std::string_view s) {
  std::string b(s.substr(0, qwkBlock));
  if (b.size() < qwkBlock) b.resize(qwkBlock, s.empty() ? ' ' : s.back());
  return b;
}

}  // namespace

std::string headerBlock(const PacketMessage& m, std::uint32_t blockCount) {
  std::string b(qwkBlock, ' ');
  b[0] = m.status;
  put(b, 1, 7, m.numberField ? *m.numberField : std::to_string(m.number));
  put(b, 8, 8, m.date);
  put(b, 16, 5, m.time);
  put(b, 21, 25, m.to);
  put(b, 46, 25, m.from);
  put(b, 71, 25, m.subject);
  put(b, 96, 12, m.password);
  put(b, 108, 8, m.reference);
  // The raw field wins over the blockCount number, which wins over the real count passed in.
  put(b, 116, 6,
      m.blockCountField ? *m.blockCountField : std::to_string(m.blockCount.value_or(blockCount)));
  b[122] = '\xE1';
  // Low byte first: conference 300 (0x012C) is stored as 0x2C, 0x01. QtossSite::replies() puts the
  // two bytes together in the same order.
  b[123] = static_cast<char>(m.conference & 0xFF);
  b[124] = static_cast<char>(m.conference >> 8);
  b[125] = static_cast<char>(m.number & 0xFF);  // logical number, not read by the tosser
  b[126] = static_cast<char>((m.number >> 8) & 0xFF);
  b[127] = m.netTag ? '*' : ' ';
  // Patches apply in list order, so a later one overwrites an earlier one. One that reaches past
  // the end is cut to keep the block at 128 bytes: four bytes at offset 126 write two.
  for (const auto& [offset, bytes] : m.headerPatches) {
    b.replace(offset, std::min(bytes.size(), qwkBlock - offset), bytes.substr(0, qwkBlock - offset));
  }
  return b;
}

std::string textBlocks(const PacketMessage& m) {
  std::string text;
  if (m.rawText) {
    text = *m.rawText;
  } else {
    for (const auto& l : m.lines) {
      text += l;
      text += qwkLineEnd;
    }
  }
  // 130 bytes leave r = 2, so 126 fill bytes make 256. A text that already ends on a block
  // boundary gets no fill.
  if (const std::size_t r = text.size() % qwkBlock; r != 0) text.append(qwkBlock - r, m.padding);
  text.append(m.extraBlocks * qwkBlock, m.padding);
  return text;
}

std::string buildMessagesDat(const std::vector<PacketMessage>& messages,
                             const PacketOptions& options) {
  std::ostringstream out;
  MessagesDatWriter w(out, options);
  for (const auto& m : messages) w.add(m);
  w.finish();
  std::string dat = out.str();
  // The cut can only shorten; a limit at or beyond the real size changes nothing.
  if (options.truncateTo && *options.truncateTo < dat.size()) dat.resize(*options.truncateTo);
  return dat;
}

// Block 1 goes out right here, so the stream must be ready before construction. It is held by
// reference and has to outlive the writer.
MessagesDatWriter::MessagesDatWriter(std::ostream& out, PacketOptions options)
    : out_(out), options_(std::move(options)) {
  std::string first(qwkBlock, ' ');
  put(first, 0, qwkBlock, options_.packetHeader);
  out_ << first;
  written_ += first.size();
}

void MessagesDatWriter::add(const PacketMessage& m) {
  const std::string text = textBlocks(m);
  // The count includes the header block: 300 bytes of text fill 3 blocks, so the header says 4.
  const auto count = static_cast<std::uint32_t>(text.size() / qwkBlock + 1);
  out_ << headerBlock(m, count) << text;
  written_ += qwkBlock + text.size();
}

// Call it once, after the last add: a second call would write the trailing blocks again, and no
// destructor calls it.
void MessagesDatWriter::finish() {
  for (const auto& b : options_.trailingBlocks) {
    out_ << fitBlock(b);
    written_ += qwkBlock;
  }
  out_.flush();
}

std::string messagesDatFromReply(std::string_view replyMsg, const PacketOptions& options) {
  std::string first(qwkBlock, ' ');
  put(first, 0, qwkBlock, options.packetHeader);
  std::string dat = first;
  // The reply's own first block is dropped in favour of the new one. A reply of 128 bytes or less
  // therefore adds no message blocks.
  if (replyMsg.size() > qwkBlock) dat += replyMsg.substr(qwkBlock);
  for (const auto& b : options.trailingBlocks) dat += fitBlock(b);
  if (options.truncateTo && *options.truncateTo < dat.size()) dat.resize(*options.truncateTo);
  return dat;
}

std::string buildControlDat(std::string_view bbsId, const std::vector<PacketConference>& confs,
                            std::optional<std::string> announcedMinusOne) {
  std::string s;
  auto line = [&s](std::string_view l) {
    s += l;
    s += "\r\n";
  };
  line("Test Hub BBS");
  line("Anytown, ST");
  line("555-555-0100");
  line("Hub Sysop, Sysop");
  line("00000," + std::string(bbsId));
  line("12-22-2026,13:00:00");
  line("NODE SYSOP");
  line("");
  line("0");
  line("0");
  // The size is made signed before the subtraction, so an empty list announces -1 instead of a
  // huge wrapped number.
  line(announcedMinusOne ? *announcedMinusOne
                         : std::to_string(static_cast<long>(confs.size()) - 1));
  for (const auto& c : confs) {
    line(std::to_string(c.number));
    line(c.name);
  }
  line("HELLO");
  line("NEWS");
  line("GOODBYE");
  return s;
}

std::filesystem::path findOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // The last entry has no colon after it; emptying rest then ends the loop.
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (dir.empty()) continue;
    std::filesystem::path p = std::filesystem::path(dir) / name;
    std::error_code ec;
    // With the error code form, a directory that is missing or cannot be searched counts as a miss
    // and the search goes on, where the other form could throw.
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return {};
}

void writePacketFiles(const std::filesystem::path& dir, std::string_view messagesDat,
                      std::string_view controlDat) {
  std::filesystem::create_directories(dir);
  writeWholeFile(dir / "MESSAGES.DAT", messagesDat);
  if (!controlDat.empty()) writeWholeFile(dir / "CONTROL.DAT", controlDat);
}

void zipPacket(const std::filesystem::path& packet,
               const std::vector<std::filesystem::path>& files) {
  const std::filesystem::path zip = findOnPath("zip");
  if (zip.empty()) throw std::runtime_error("zip is not installed");
  std::error_code ec;
  // zip adds to an archive that already exists, so old members would survive in the new packet. A
  // packet that is not there is no error.
  std::filesystem::remove(packet, ec);
  BinaryRun run;
  // -j: names without directories; -q: quiet; -X: no extra attributes.
  run.args = {zip.string(), "-j", "-q", "-X", packet.string()};
  for (const auto& f : files) run.args.push_back(f.string());
  const BinaryResult r = runBinary(run);
  if (r.exitCode != 0) {
    throw std::runtime_error("zip failed (" + std::to_string(r.exitCode) + "): " + r.err);
  }
}

}  // namespace qtoss::testing
