// HudsonBase: the MsgBase operations over one board of a Hudson base (files
// in hudson_records.h). A base id's location is the board number in three
// characters, then the directory.
//
// New messages are appended at the ends of the shared files, under the
// base's lock; the counters live in an in-memory copy of msginfo.bbs that is
// read when the base is opened or locked. They are written back with every
// message stored or deleted and at unlockBase, so that a process killed while
// it holds the lock leaves them right. The lock is not counted: lockBase on a
// locked base says true, and one unlockBase lets go.
//
// A message's text is at most 64 blocks of 255 characters; what is written
// beyond that is dropped, and textCut() tells the caller. Message numbers
// are 16-bit and not reused: a write that would need 65535 is refused with
// numbersUsedUp, and one that would take msgtxt.bbs past 65280 blocks with
// textFileFull.
//
// A board's messages are found by scanning msgidx.bbs in file order, which
// accepts only numbers above the last one accepted. Operations without a
// result keep their last file error for lastError().
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/hudson/hudson_records.h"
#include "msgbase/shared_file.h"
#include "msgbase/work_record.h"

namespace qtoss::hudson {

// What checkFiles finds.
enum class FilesState : std::uint8_t { Complete = 0, Absent = 1, Inconsistent = 2 };

class HudsonBase final : public WorkRecordBase {
 public:
  explicit HudsonBase(SharedFiles& files);
  ~HudsonBase() override;

  void setBasePath(std::string_view location) override;
  DosCode openBase() override;
  DosCode closeBase() override;
  DosCode createBase(std::uint16_t maxMsgs, std::uint16_t keepDays) override;
  bool baseExists() override;
  bool lockBase() override;
  bool unlockBase() override;
  // Netmail to or from a point also writes its TOPT or FMPT control line.
  void setDestAddress(const FidoAddress& addr) override;
  void setOrigAddress(const FidoAddress& addr) override;
  // Dates and times are stored zero-padded: "1-5-94" as "01-05-94", "9:5" as "09:05".
  void setDate(std::string_view date) override;
  void setTime(std::string_view time) override;
  void writeChar(char c) override;
  DosCode writeMessage() override;
  char readChar() override;
  bool endOfText() override { return endOfText_; }
  std::string readLine(std::uint16_t maxLen) override;
  std::int32_t getMsgPosition() override { return static_cast<std::int32_t>(current_); }
  void setMsgPosition(std::int32_t pos) override;
  void readHeader() override;
  void startText() override;
  void startNewMessage() override;
  void seekFirst(std::int32_t msgNum) override;
  void seekNext() override;
  void seekPrior() override;
  bool seekFound() override { return !notFound_; }
  void seekYoursFirst(std::string_view name, std::string_view handle) override;
  void seekYoursNext() override;
  bool yoursFound() override { return yoursFound_; }
  std::int32_t getHighMsgNum() override { return info_.highestNum; }
  std::uint16_t getBoardNumber() override { return header_.boardNum; }
  void rewriteHeader() override;
  void deleteMessage() override;
  std::int32_t countMessages() override;
  std::int32_t getLastRead(std::int32_t userNum) override;
  void setLastRead(std::int32_t userNum, std::int32_t msgNum) override;
  std::int32_t getTextPos() override;
  void setTextPos(std::int32_t pos) override;
  // The highest number of this board's messages, from the index (the base's
  // highest number belongs to any board).
  std::int32_t getHighActiveMsgNum() override;

  DosCode lastError() override { return lastError_; }
  DosCode syncBase() override;
  std::string textCut() override;

  // The format's own operations.
  FilesState checkFiles();
  // Appends a header record number to an export list file (made when missing).
  DosCode appendToExportList(const char* name, std::uint16_t record);
  std::uint32_t getIndexCount();
  std::uint16_t getTotalActive() const { return info_.totalActive; }
  std::uint16_t getLowestNum() const { return info_.lowestNum; }
  bool readLastReadRecord(std::int32_t userNum, HudsonLastRead& record);
  // For every board, the highest number in the index (0 for none).
  std::array<std::uint16_t, boardCount> getHighestPerBoard();

  std::uint16_t board() const { return board_; }
  const std::string& directory() const { return dir_; }
  std::string fileName(const char* name) const { return dir_ + name; }
  bool isLocked() const { return locked_; }
  const HudsonMsgInfo& msgInfo() const { return info_; }

 private:
  // True when the files agree once the base's lock is held.
  bool settledUnderLock();
  DosFile& file(std::size_t which);

  DosCode readAt(DosFile& f, std::uint32_t pos, std::span<std::uint8_t> into, std::size_t& got);
  DosCode writeAt(DosFile& f, std::uint32_t pos, std::span<const std::uint8_t> from);
  DosCode readInfo(HudsonMsgInfo& into);
  DosCode writeInfo();
  DosCode recordCount(std::uint32_t& records);
  DosCode storeMessage();
  // The header, receiver-index and index records of the current message.
  DosCode writeRecords(std::string_view toIdxText, std::uint16_t idxNumber);
  void headerToRecord();
  void recordToHeader();
  // Index scan: loads the block of entries starting at record first.
  DosCode loadIdxBlock(std::uint32_t first);
  bool accepts(const HudsonIdxEntry& e, bool rising) const;
  void addressLine(const char* keyword, std::uint16_t point);
  bool normaliseText();

  SharedFiles& files_;
  std::string dir_;
  std::uint16_t board_ = 0;
  std::vector<std::unique_ptr<DosFile>> files5_;  // info, idx, toidx, hdr, txt
  bool open_ = false;
  bool locked_ = false;
  bool infoChanged_ = false;  // counters not yet in msginfo.bbs
  HudsonMsgInfo info_;

  HudsonMsgHeader header_;
  std::uint32_t current_ = 0;  // header record number of the current message

  std::string text_;  // the text being built
  bool endsWithCr_ = true;
  bool textCut_ = false;

  std::vector<std::string> blocks_;  // the text being read, block by block
  std::size_t block_ = 1;            // 1-based
  std::size_t pos_ = 1;              // 1-based within the block
  bool endOfText_ = true;

  std::vector<HudsonIdxEntry> idx_;  // one block of the index
  std::uint32_t idxFirst_ = 0;       // record number of idx_[0]
  std::size_t idxPos_ = 0;           // 1-based position in idx_
  std::int32_t lastAccepted_ = 0;
  bool notFound_ = true;

  std::string yourName_, yourHandle_;
  std::vector<std::string> toIdx_;
  std::uint32_t toIdxFirst_ = 0;
  std::size_t toIdxPos_ = 0;
  bool yoursFound_ = false;

  DosCode lastError_ = DosCode::Ok;
};

}  // namespace qtoss::hudson
