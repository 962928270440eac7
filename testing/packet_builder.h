// Builds QWK packets for tests and benchmarks: MESSAGES.DAT and CONTROL.DAT
// from a list of messages, with every knob needed to make a damaged or odd
// packet (raw header fields, a wrong block count, NUL padding, missing line
// ends, trailing fill blocks, a file cut short), and a packet archive made by
// Info-ZIP's zip.
//
// The bytes are laid out here on their own, from the QWK block layout, and
// share no code with the reader they test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qtoss::testing {

inline constexpr std::size_t qwkBlock = 128;
inline constexpr char qwkLineEnd = '\xE3';

struct PacketMessage {
  char status = ' ';
  std::uint32_t number = 1;
  std::string date = "12-22-26";
  std::string time = "13:00";
  std::string to = "All";
  std::string from = "Hub Tester";
  std::string subject = "Test message";
  std::string password;
  std::string reference;
  std::uint16_t conference = 1;
  bool netTag = false;

  // Each line is written followed by 0xE3.
  std::vector<std::string> lines;
  // When set, written as the text instead of lines, byte for byte (no 0xE3
  // added): for texts whose last line has no line end.
  std::optional<std::string> rawText;
  // Fill of the last text block.
  char padding = ' ';
  // Blocks of fill added after the text (counted in the block count).
  std::size_t extraBlocks = 0;

  // Written into the header instead of the real block count; the text blocks
  // written stay the real ones.
  std::optional<std::uint32_t> blockCount;
  // Raw 7 bytes of the number field / 6 bytes of the block count field.
  std::optional<std::string> numberField;
  std::optional<std::string> blockCountField;
  // Raw bytes put over the header block at 0-based offsets, last of all.
  std::vector<std::pair<std::size_t, std::string>> headerPatches;

  // Convenience: the message with these text lines.
  PacketMessage& withLines(std::vector<std::string> l) {
    lines = std::move(l);
    return *this;
  }
};

// The message of a conference with this subject and these text lines.
inline PacketMessage packetMessage(std::uint16_t conference, std::string subject,
                                   std::vector<std::string> lines) {
  PacketMessage m;
  m.conference = conference;
  m.subject = std::move(subject);
  m.lines = std::move(lines);
  return m;
}

struct PacketOptions {
  std::string packetHeader = "Produced by Qmail";  // block 1, blank-filled
  // Blocks written after the last message, each cut or filled to 128 bytes
  // with its own last character (e.g. std::string(128, '\0')).
  std::vector<std::string> trailingBlocks;
  // MESSAGES.DAT cut to this many bytes.
  std::optional<std::size_t> truncateTo;
};

// The 128-byte header block of m with the given block count.
std::string headerBlock(const PacketMessage& m, std::uint32_t blockCount);
// The text blocks of m (a multiple of 128 bytes; empty for no text).
std::string textBlocks(const PacketMessage& m);

// MESSAGES.DAT built in memory.
std::string buildMessagesDat(const std::vector<PacketMessage>& messages,
                             const PacketOptions& options = {});

// MESSAGES.DAT written as it goes, for packets too large to hold in memory.
class MessagesDatWriter {
 public:
  explicit MessagesDatWriter(std::ostream& out, PacketOptions options = {});
  void add(const PacketMessage& m);
  // Writes the trailing blocks. (truncateTo does not apply here.)
  void finish();
  std::uint64_t bytesWritten() const { return written_; }

 private:
  std::ostream& out_;
  PacketOptions options_;
  std::uint64_t written_ = 0;
};

// A reply file <bbsid>.MSG turned into the MESSAGES.DAT a hub would send
// back: the same message blocks behind a packet header block.
std::string messagesDatFromReply(std::string_view replyMsg, const PacketOptions& options = {});

struct PacketConference {
  std::uint16_t number = 0;
  std::string name;
};

// A CONTROL.DAT (CR LF lines) naming bbsId and listing the conferences.
// announcedMinusOne replaces line 11 (the count - 1) when set.
std::string buildControlDat(std::string_view bbsId, const std::vector<PacketConference>& confs,
                            std::optional<std::string> announcedMinusOne = std::nullopt);

// Finds a program along PATH; empty when there is none.
std::filesystem::path findOnPath(std::string_view name);

// Writes MESSAGES.DAT, and CONTROL.DAT unless controlDat is empty, into dir.
void writePacketFiles(const std::filesystem::path& dir, std::string_view messagesDat,
                      std::string_view controlDat);

// Packs files (stored without their directories) into a new ZIP archive
// packet with Info-ZIP zip. Throws std::runtime_error when zip fails or is
// missing.
void zipPacket(const std::filesystem::path& packet,
               const std::vector<std::filesystem::path>& files);

}  // namespace qtoss::testing
