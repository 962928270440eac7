// SquishBase: the MsgBase operations over a Squish base (files in
// squish_records.h).
//
// Writers serialise on a one-byte region lock at offset 0 of the .sqd file,
// which other Squish software takes the same way. The lock is not counted: a
// second lockBase while it is held is refused, and one unlockBase lets go.
// Taking it re-reads the base header and the whole index, which are held in
// memory while the base is open.
//
// Every message stored or deleted reaches the files before the call returns,
// lock held or not: frame, index entry and base header are written in an
// order that leaves a reader a whole base at every step, and a write that
// needs room in a file is made before anything that makes it visible, so a
// full disk leaves the base as it was.
//
// Message numbers are the unique message ids of the index. A base holds at
// most its maxMsgs messages (0: no limit); each write past that deletes the
// oldest message not protected by skipMsgs, and the frame goes to the free
// chain for a later message that needs fewer bytes than it holds.
//
// Texts are kept whole however long. Operations without a result keep their
// last file error for lastError().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/shared_file.h"
#include "msgbase/squish/squish_records.h"
#include "msgbase/work_record.h"

namespace qtoss::squish {

// readHeader, rewriteHeader, deleteMessage: the position holds no message.
inline constexpr DosCode noMessage = DosCode::FileNotFound;
// The free frames looked at for reuse.
inline constexpr std::size_t freeCacheSize = 500;

// The base path of a location: a final .sqd, .sqi or .sql (any case) dropped.
std::string basePathOf(std::string_view location);

class SquishBase final : public WorkRecordBase {
 public:
  explicit SquishBase(SharedFiles& files);
  ~SquishBase() override;

  // A final .sqd, .sqi or .sql (any case) is dropped from the location.
  void setBasePath(std::string_view location) override;
  // noIndexFile when .sqi does not open, badHeaderLength for a base header
  // of a length outside 132..356 (0 stands for 256), damaged when the base
  // header or index cannot be read whole.
  DosCode openBase() override;
  DosCode closeBase() override;
  DosCode createBase(std::uint16_t maxMsgs, std::uint16_t keepDays) override;
  bool baseExists() override;
  bool lockBase() override;
  bool unlockBase() override;
  void writeChar(char c) override;
  DosCode writeMessage() override;
  char readChar() override;
  bool endOfText() override { return endOfText_; }
  std::int32_t getMsgNum() override;
  std::int32_t getMsgPosition() override { return getMsgNum(); }
  void setMsgPosition(std::int32_t pos) override { seekFirst(pos); }
  void readHeader() override;
  void startText() override;
  void startNewMessage() override;
  void seekFirst(std::int32_t msgNum) override;
  void seekNext() override;
  void seekPrior() override;
  bool seekFound() override { return getMsgNum() >= 0; }
  void seekYoursFirst(std::string_view name, std::string_view handle) override;
  void seekYoursNext() override;
  bool yoursFound() override { return position_ >= 1 && position_ <= count(); }
  std::int32_t getHighMsgNum() override;
  std::uint16_t getBoardNumber() override { return 0; }
  void rewriteHeader() override;
  // Deletes the message readHeader read: out of the index and the message
  // chain, into the free chain. The position stays on the message after it.
  void deleteMessage() override;
  std::int32_t countMessages() override;
  std::int32_t getLastRead(std::int32_t userNum) override;
  void setLastRead(std::int32_t userNum, std::int32_t msgNum) override;
  std::int32_t getMsgOrdinal() override { return static_cast<std::int32_t>(position_); }
  std::int32_t getTextPos() override { return textPos_; }
  void setTextPos(std::int32_t pos) override;

  DosCode lastError() override { return lastError_; }
  // Syncs the open .sqd and .sqi files.
  DosCode syncBase() override;
  std::string limitRemoved() override;

  // Beyond the common operations.
  bool locked() const { return locked_; }
  const BaseHeader& baseHeader() const { return header_; }
  const std::vector<IndexEntry>& index() const { return index_; }
  const MsgHeader& msgHeader() const { return msg_; }
  const FrameHeader& frameHeader() const { return frame_; }
  // The base's file with the given extension (".sqd" ...).
  std::string fileName(std::string_view ext) const { return path_ + std::string(ext); }

 private:
  struct FreeSlot {
    std::uint32_t offset = 0;  // 0: empty
    std::uint32_t length = 0;
  };

  bool isOpen() const { return dat_ && idx_; }
  // Messages the index and the base header agree on.
  std::int64_t count() const;

  // File steps; each returns the DOS code of the step that failed.
  DosCode readAt(DosFile& f, std::uint32_t pos, std::span<std::uint8_t> into, std::size_t& got);
  DosCode writeAt(DosFile& f, std::uint32_t pos, std::span<const std::uint8_t> from);
  DosCode readBaseHeader();
  DosCode writeBaseHeader();
  DosCode readIndex();
  // The entries from position `from` (0-based) on, and the file cut after them.
  DosCode writeIndexFrom(std::size_t from);
  // A frame header, checked: inside the data file, its id, and of the type.
  DosCode readFrame(std::uint32_t offset, FrameHeader& h, std::uint16_t type);
  DosCode writeFrame(std::uint32_t offset, const FrameHeader& h);
  // Joins the neighbours of h in its chain to each other.
  DosCode unlinkFrame(const FrameHeader& h);
  DosCode dataSize(std::uint32_t& size);

  void loadFreeChain();
  // Best fit among the cached free frames, strictly larger than needed, taken
  // out of the free chain: its offset and length, or length 0 and endOfData.
  DosCode findFreeFrame(std::uint32_t needed, std::uint32_t& length, std::uint32_t& offset);
  // Under the lock, each.
  DosCode storeMessage();
  DosCode deleteUmsgId(std::uint32_t umsgId);
  DosCode enforceLimit();

  void headerToRecord();
  void recordToHeader(MsgHeader& h) const;
  // The date and time texts of the record as a DOS packed value, seconds 0.
  DateTimeRec writtenDate() const;
  void lockFailed(DosCode code);

  SharedFiles& files_;
  std::string path_;
  std::unique_ptr<DosFile> dat_, idx_;
  BaseHeader header_;
  Bytes headerBytes_;  // the base header as read; bytes past its fields are kept
  std::uint32_t headerLength_ = baseHeaderSize;  // this base's, 0 read as 256
  std::uint32_t frameSize_ = frameHeaderSize;    // where a message header starts in its frame
  bool locked_ = false;
  bool dirty_ = false;  // header or index changed under the lock
  std::uint32_t removedForLimit_ = 0;  // by the last writeMessage
  std::vector<IndexEntry> index_;

  std::vector<FreeSlot> freeCache_;
  std::size_t freeCount_ = 0;
  bool freeLoaded_ = false;

  FrameHeader frame_;  // of the current message
  MsgHeader msg_;      // read, or being built
  std::uint32_t currentOffset_ = 0, currentUmsgId_ = 0;
  std::int64_t position_ = 0;  // 1-based index position; 0 before the first

  std::string text_;  // being built, or read (after the control information)
  std::int32_t textPos_ = 0;
  bool endOfText_ = false;

  std::string yourName_, yourHandle_;
  std::uint32_t nameHash_ = 0, handleHash_ = 0;

  DosCode lastError_ = DosCode::Ok;
};

}  // namespace qtoss::squish
