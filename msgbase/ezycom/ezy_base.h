// EzyBase: the MsgBase operations over one board of an Ezycom base (files
// in ezy_records.h).
//
// Messages are numbered by their record in the board's header file, so
// numbers never change and a deleted message keeps its record: the seeks
// visit deleted messages too, and countMessages counts every record. The
// format has no base lock (lockBase and unlockBase are the defaults);
// writeMessage appends the text, then the header, then updates the shared
// root files, each opened and closed again around its own update. The
// board's word in the message counts is changed under a two-byte region lock
// on that word, so that two writers do not lose a count.
//
// Texts are held in a buffer of 16001 characters while written (more is
// dropped) and read up to 16000 characters. A location whose first four
// characters give no board number from 1 to 1000 opens and creates nothing
// (DosCode::BadBoardNumber).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "msgbase/ezycom/ezy_records.h"
#include "msgbase/shared_file.h"
#include "msgbase/work_record.h"

namespace qtoss::ezy {

class EzyBase final : public WorkRecordBase {
 public:
  explicit EzyBase(SharedFiles& files);
  ~EzyBase() override = default;

  void setBasePath(std::string_view location) override;
  DosCode openBase() override;
  DosCode closeBase() override;
  DosCode createBase(std::uint16_t maxMsgs, std::uint16_t keepDays) override;
  bool baseExists() override;
  void writeChar(char c) override;
  DosCode writeMessage() override;
  char readChar() override;
  bool endOfText() override { return endOfText_; }
  std::string getDate() override;
  std::string getTime() override;
  std::int32_t getMsgNum() override { return current_; }
  bool isEchoPending() override;
  std::int32_t getMsgPosition() override { return current_; }
  void setMsgPosition(std::int32_t pos) override { current_ = pos < 0 ? 0 : pos; }
  void readHeader() override;
  void startText() override;
  void startNewMessage() override;
  void seekFirst(std::int32_t msgNum) override;
  void seekNext() override;
  void seekPrior() override;
  bool seekFound() override { return found_; }
  void seekYoursFirst(std::string_view name, std::string_view handle) override;
  void seekYoursNext() override;
  bool yoursFound() override { return found_; }
  std::int32_t getHighMsgNum() override;
  std::uint16_t getBoardNumber() override { return paths_.board; }
  void rewriteHeader() override;
  void deleteMessage() override;
  void setEchoPending(bool on) override;
  std::int32_t countMessages() override { return records(); }
  std::int32_t getLastRead(std::int32_t userNum) override;
  void setLastRead(std::int32_t userNum, std::int32_t msgNum) override;
  std::int32_t getTextPos() override { return textPos_; }
  void setTextPos(std::int32_t pos) override { textPos_ = pos; }

  // Beyond the common operations.
  DosCode lastError() override { return lastError_; }
  // Syncs the open header file and the text file, and the root files this
  // board's writes changed since they were last synced.
  DosCode syncBase() override;
  std::string textCut() override { return textCut_; }
  const BoardPaths& paths() const { return paths_; }
  // Where the combined last-read file is and how long one user's block in it
  // is. Nothing in the system sets them: without a directory the file is
  // looked for in the current directory, and with a block size of 0 every
  // user shares the first block.
  void setLastReadFile(std::string_view dir, std::uint32_t blockSize);

 private:
  // The work record from header_ (attributes, links, cost, names) and back.
  void headerToRecord();
  void recordToHeader();
  std::uint8_t echoBit() const;
  std::int32_t records();
  DosCode writeRecord(std::int32_t number);
  DosCode appendText(DosFile& text);
  void updateRootFiles();
  std::uint32_t lastReadPosition(std::int32_t userNum) const;

  SharedFiles& files_;
  BoardPaths paths_;
  std::unique_ptr<DosFile> headerFile_, textFile_;
  Header header_;
  std::string text_;  // being written, or read (at most maxTextRead)
  std::int32_t textPos_ = 0;
  std::int32_t current_ = 0;
  bool found_ = false;
  bool endOfText_ = false;
  bool lastWasCr_ = false;
  bool dropped_ = false;  // writeChar met the buffer's end
  std::string textCut_;
  std::string yourName_, yourHandle_;
  std::string lastReadDir_;
  std::uint32_t lastReadBlock_ = 0;
  DosCode lastError_ = DosCode::Ok;
  // Root files written since the last syncBase: fast index, export flags, counts.
  bool fastIndexDirty_ = false, exportFlagsDirty_ = false, countsDirty_ = false;
};

}  // namespace qtoss::ezy
