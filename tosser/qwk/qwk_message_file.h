// The QWK message file of a run: in an import it reads the hub's
// MESSAGES.DAT message by message and line by line; in an export it writes
// the reply file <bbsid>.MSG. One object serves both, so the header and its
// name setters are shared: the importer converts incoming names with the
// same setters the exporter uses. Layouts: tosser/qwk/qwk_records.h.
//
// Reading, as the importer drives it:
//   openPacket(dir); startMessages(); readQwkHeader();
//   while (!atEnd()) {
//     startQwkText(); do readQwkLine(line); while (!endOfMessage());
//     nextMessage(); readQwkHeader();
//   }
//   closePacket();
// Writing: createRep or appendRep; per message beginMessage, the setters,
// writeRepLine / writeRepText, finishMessage; closeRep.
//
// Every call that touches the file returns its DosCode; the caller decides
// whether that stops the run. Nothing here throws, and no bytes of a damaged
// MESSAGES.DAT make the reader read outside the file or loop.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/dos_services.h"
#include "tosser/qwk/headers_dat.h"
#include "tosser/qwk/qwk_records.h"

namespace qtoss {

// How a line handed out by readQwkLine ended.
enum class QwkLineEnd : std::uint8_t {
  Complete,   // ended by 0xE3
  Piece,      // maxLine characters of a longer line; the line goes on in the next piece
  Remainder,  // text after the last 0xE3 of the message (trailing padding cut off): keep it
  Padding,    // the blank (or NUL) fill after the last 0xE3: discard it
};

struct QwkLine {
  std::string text;
  QwkLineEnd end = QwkLineEnd::Complete;
  // False when this text continues a Piece: it is not the start of a line,
  // so it is no extended header line and no tear line.
  bool startsLine = true;
};

class QwkMessageFile {
 public:
  explicit QwkMessageFile(DosServices& dos);
  ~QwkMessageFile();
  QwkMessageFile(const QwkMessageFile&) = delete;
  QwkMessageFile& operator=(const QwkMessageFile&) = delete;

  // ---- reading MESSAGES.DAT ----

  // Opens workDir + "MESSAGES.DAT" for reading (sharing allowed). Only that
  // file is needed; CONTROL.DAT is of no use to the import.
  // Returns FileNotFound (or the open's code) when it cannot be opened.
  DosCode openPacket(std::string_view workDir);
  // Reads the packet's HEADERS.DAT (workDir + "HEADERS.DAT"), when it has
  // one, after openPacket. Ok too when there is none. When it is larger than
  // headersDatLimit allows for this MESSAGES.DAT, nothing of it is read and
  // headersRefused() is true. Otherwise its sections give the messages'
  // extraHeader(). A read error comes back as its code.
  DosCode readHeadersDat(std::string_view workDir);
  bool headersRefused() const { return headersRefused_; }
  // The size of the HEADERS.DAT found (0 when none).
  std::uint64_t headersSize() const { return headersSize_; }
  std::uint64_t messagesSize() const { return fileSize_; }
  // The first message header is block 2.
  void startMessages();
  // Parses the header at the current header block. Filler blocks (all
  // blanks, all 0x00 or all 0xFF bytes) are skipped.
  DosCode readQwkHeader();
  // No header at the current block (end of file, or a block cut short), or
  // its status byte is 0x00 or 0x01, or its block count is unusable.
  bool atEnd() const;
  // The header after the current message; a block count of 1 is a message
  // of the header alone.
  void nextMessage();
  // Starts the current message's text. With no text blocks (block count
  // below 2) endOfMessage() is true at once.
  DosCode startQwkText();
  // The next line (or piece of a long line) of the text; sets endOfMessage()
  // when the message's last byte has been consumed. No character of the text
  // is dropped: a line of more than maxLine characters comes out in pieces.
  // In a UTF-8 message (its extraHeader says so) an LF ends a line too, and
  // a CR just before it is dropped; a 0xE3 that begins a UTF-8 character
  // (two continuation bytes follow) is text there, any other 0xE3 ends a line.
  DosCode readQwkLine(QwkLine& line);
  bool endOfMessage() const { return endOfMessage_; }
  // The current message's block count runs past the end of the file: its
  // text was read up to the end, and the file is damaged.
  bool messageTruncated() const { return truncated_; }
  // The header at the current block has a block count that is 0, negative,
  // blank or not a number: where the next message starts is unknown, so the
  // readable part of the file ends here and the file is damaged.
  bool blockCountUnusable() const { return unusableCount_; }
  DosCode closePacket();

  // The duplicate key of the current text: CRC-32 from 0xFFFFFFFF, without
  // final inversion, over the first text block and every further text block
  // k with k <= text blocks - 2. Complete once the text has been read. A
  // message without text (block count below 2, or its first text block past
  // the end of the file) is keyed over its 128-byte header block instead.
  std::uint32_t keyCrc() const { return keyCrc_; }
  std::uint32_t messageCounter() const { return messageCounter_; }
  std::uint32_t headerBlock() const { return headerBlock_; }

  // ---- the shared header ----

  const qwk::QwkHeader& header() const { return header_; }
  // The header as MESSAGES.DAT holds it, whatever the setters changed since.
  const qwk::QwkHeader& headerAsRead() const { return headerAsRead_; }
  // The HEADERS.DAT section of the current message; null when there is none.
  const qwk::ExtraHeader* extraHeader() const {
    return headers_.find(std::uint64_t{headerBlock_ - 1} * qwk::blockSize);
  }
  void setUpperCaseNames(bool on) { upperCaseNames_ = on; }
  bool upperCaseNames() const { return upperCaseNames_; }

  // "All" for an empty name; upper-cased (a-z only) when upperCaseNames is
  // on; cut to 25.
  void setHeaderTo(std::string_view name);
  // Upper-cased when upperCaseNames is on; cut to 25. An empty name stays.
  void setHeaderFrom(std::string_view name);
  // Both the number field and the binary conference of a reply header.
  void setHeaderConference(std::uint16_t conference);
  void setHeaderDate(std::string_view text);
  void setHeaderTime(std::string_view text);
  void setHeaderPassword(std::string_view text);
  void setHeaderStatus(char status);
  void setHeaderSubject(std::string_view text);
  void setNetTag(bool on);

  // ---- writing <bbsid>.MSG ----

  // Creates (truncating) workDir + bbsId + ".MSG" and writes block 1, the
  // BBS ID in upper case followed by blanks.
  DosCode createRep(std::string_view workDir, std::string_view bbsId);
  // Opens an existing workDir + bbsId + ".MSG" and goes on after its last
  // block (a block cut short is filled up with blanks first).
  DosCode appendRep(std::string_view workDir, std::string_view bbsId);
  // Starts a message: blank header, a placeholder for its header block.
  // Blocks are written in runs of about 64 KB, so a write error may show
  // only at a later call, closeRep at the latest.
  DosCode beginMessage();
  // Appends line and its 0xE3, whatever the line's length.
  DosCode writeRepLine(std::string_view line);
  // Appends text without a line end: a long unbroken run can be written in
  // several calls and ended with writeRepLine.
  DosCode writeRepText(std::string_view text);
  // Adds the last text block and puts the header over its placeholder.
  DosCode finishMessage();
  // Writes what is still pending and closes: the file is complete and
  // consistent once it returns Ok.
  DosCode closeRep();

  static std::string buildExtendedLine(std::string_view name, std::string_view value) {
    return qwk::buildExtendedLine(name, value);
  }

  // The block count of the message finishMessage last wrote.
  std::uint32_t finishedBlockCount() const { return finishedBlockCount_; }
  // The running CRC-32 of every flushed reply block (from 0 for the object's
  // life), as saved after the third-last flush of the last message;
  // 0xFFFFFFFF when it flushed fewer than three blocks.
  std::uint32_t thirdSavedKey() const { return savedKeys_[2]; }
  // The key the reader computes for the last finished message when it comes
  // back in a QWK packet (see keyCrc()).
  std::uint32_t replyKeyCrc() const { return replyKey_; }
  // Blocks in the reply file so far, block 1 included.
  std::uint32_t repBlocks() const { return repBlocks_; }
  // The size and CRC-32 (zlib's: from 0, inverted at the end) of the whole
  // reply file, what an appended file held before included, as closeRep
  // left it; kept from the bytes as they were written, so a packet's member
  // can be checked against them without reading the file again.
  std::uint32_t repFileSize() const { return closedSize_; }
  std::uint32_t repFileCrc() const { return closedCrc_; }

 private:
  using Block = std::array<std::uint8_t, qwk::blockSize>;

  // reading
  DosCode loadBlock(std::uint32_t blockNo, Block& out, bool& present);
  DosCode advanceText();
  DosCode restIsPadding(bool& padding);
  bool endsLine(std::size_t at);
  int textByteAt(std::size_t ahead);
  std::uint32_t textBlocks() const;

  // writing
  DosCode putTextByte(std::uint8_t c);
  void noteReplyBlock();
  DosCode flushTextBlock();
  DosCode writePending();
  void resetFileCrc();
  void noteWritten(std::span<const std::uint8_t> bytes);
  void noteHeaderOverBlanks(std::uint32_t headerAt, const Block& header);

  DosServices& dos_;
  std::unique_ptr<DosFile> file_;
  bool upperCaseNames_ = false;
  qwk::QwkHeader header_;
  qwk::QwkHeader headerAsRead_;
  qwk::HeadersDat headers_;
  bool headersRefused_ = false;
  std::uint64_t headersSize_ = 0;

  // reading state
  std::uint64_t fileSize_ = 0;
  Bytes cache_;                    // a run of blocks read ahead
  std::uint32_t cacheFirst_ = 0;   // block number of cache_[0]; 0 = empty
  std::uint32_t messageCounter_ = 0;
  std::uint32_t headerBlock_ = 0;
  std::uint32_t textIndex_ = 0;    // text block in textBlock_, from 1
  Block textBlock_{};
  std::size_t blockPos_ = 0;       // 0-based next byte in textBlock_
  std::uint64_t firstNonPadding_ = 0;  // text offset of a known non-fill byte
  bool headerPresent_ = false;
  bool endOfMessage_ = true;
  bool truncated_ = false;
  bool unusableCount_ = false;
  bool continuing_ = false;        // the last line handed out was a Piece
  bool utf8_ = false;              // the text is UTF-8: LF ends lines too
  static constexpr std::uint32_t keyStart = 0xFFFFFFFF;
  std::uint32_t keyCrc_ = keyStart;
  Block headerBytes_{};            // the current message's header block as read

  // writing state
  std::uint32_t repBlocks_ = 0;
  std::uint32_t repHeaderBlock_ = 0;
  std::uint32_t repCurrentBlock_ = 0;
  Bytes pendingOut_;               // blocks not yet written, header placeholders included
  std::uint32_t pendingAt_ = 0;    // the file offset of pendingOut_[0]
  Block repBlock_{};
  std::size_t repPos_ = 0;
  std::uint32_t runningCrc_ = 0;
  std::array<std::uint32_t, 3> savedKeys_{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  std::uint32_t replyFirst_ = 0xFFFFFFFF;  // reader key after text block 1
  std::array<std::uint32_t, 3> replyLast_{};  // reader CRC after the last three blocks
  std::uint32_t replyCrc_ = 0xFFFFFFFF;
  std::uint32_t replyTextBlocks_ = 0;
  std::uint32_t replyKey_ = 0xFFFFFFFF;
  std::uint32_t finishedBlockCount_ = 0;
  // The whole file's CRC-32: over the bytes written in file order, and the
  // change that headers put over their blanks (after those were counted)
  // make, carried to the end of the file as it grows.
  std::uint32_t fileCrc_ = 0;
  std::uint32_t writtenEnd_ = 0;  // the bytes fileCrc_ covers
  std::uint32_t headerFix_ = 0;
  std::uint32_t headerFixAt_ = 0;  // the file end headerFix_ is carried to
  std::uint32_t closedSize_ = 0;
  std::uint32_t closedCrc_ = 0;
};

}  // namespace qtoss
