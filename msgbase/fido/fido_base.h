// FidoMsgBase: the MsgBase operations over a Fido *.MSG directory (files in
// fido_records.h).
//
// The base keeps a map of the numbers whose files exist, built from the
// directory when the base is opened and when lockBase is called (there is no
// lock: lockBase answers false, but refreshes the map as a lock refreshes
// other formats' caches). A new message is built in a uniquely named file of
// the directory and renamed to the highest number + 1 when it is stored; the
// rename never replaces a file, so a number another program took meanwhile
// makes the base read the directory again and take the next one.
//
// lockBase reads the directory again only when its stamp (identity, times
// to the nanosecond, size) differs from the one taken at the base's last
// look. A message of our own, or a deletion, moves the look on to the stamp
// after it when the directory was still as last seen before it, so a base
// that stays open while a tosser goes round its conferences does not list
// its directory at every visit. A change another program makes while we
// store a message, or within one clock tick after a look of ours (the times
// may not move within a tick), can stay out of the map until the next
// listing; that costs no mail: a number it took is found when our rename
// onto it fails, and opening the base always lists the directory.
//
// Reading a message opens its file, which stays open until the next message
// is read or built; the header setters then change that file at once, and
// rewriteHeader has nothing left to write. Zones and points travel in INTL,
// FMPT and TOPT control lines, written for netmail and read from any
// message. Operations without a result keep their error for lastError().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/buffered_file.h"
#include "msgbase/fido/fido_records.h"
#include "msgbase/shared_file.h"
#include "msgbase/work_record.h"

namespace qtoss::fido {

class FidoMsgBase final : public WorkRecordBase {
 public:
  explicit FidoMsgBase(SharedFiles& files);
  ~FidoMsgBase() override;

  void setBasePath(std::string_view location) override;
  DosCode openBase() override;
  DosCode closeBase() override;
  DosCode createBase(std::uint16_t maxMsgs, std::uint16_t keepDays) override;
  bool baseExists() override;
  bool lockBase() override;
  void setDestAddress(const FidoAddress& addr) override;
  void setOrigAddress(const FidoAddress& addr) override;
  void setFrom(std::string_view name) override;
  void setTo(std::string_view name) override;
  void setSubject(std::string_view subject) override;
  void setCost(std::uint16_t cost) override;
  void setReplyTo(std::int32_t msgNum) override;
  void setFirstReply(std::int32_t msgNum) override;
  void setDate(std::string_view date) override;
  void setTime(std::string_view time) override;
  void setLocal(bool on) override { setFlag(MsgAttr::Local, on); }
  void setReceived(bool on) override { setFlag(MsgAttr::Received, on); }
  void setPrivate(bool on) override { setFlag(MsgAttr::Private, on); }
  void setCrash(bool on) override { setFlag(MsgAttr::Crash, on); }
  void setKillSent(bool on) override { setFlag(MsgAttr::KillSent, on); }
  void setSent(bool on) override { setFlag(MsgAttr::Sent, on); }
  void setFileAttach(bool on) override { setFlag(MsgAttr::FileAttach, on); }
  void setReceiptRequest(bool on) override { setFlag(MsgAttr::ReceiptRequest, on); }
  void setAuditRequest(bool on) override { setFlag(MsgAttr::AuditRequest, on); }
  void setIsReceipt(bool on) override { setFlag(MsgAttr::IsReceipt, on); }
  void setFileRequest(bool on) override { setFlag(MsgAttr::FileRequest, on); }
  void writeChar(char c) override;
  DosCode writeMessage() override;
  char readChar() override;
  bool endOfText() override { return endOfText_; }
  std::string readLine(std::uint16_t maxLen) override;
  std::int32_t getMsgNum() override { return current_; }
  bool isDeleted() override;
  std::int32_t getMsgPosition() override { return current_; }
  void setMsgPosition(std::int32_t pos) override { current_ = pos; }
  void readHeader() override;
  void startText() override;
  void startNewMessage() override;
  void seekFirst(std::int32_t msgNum) override;
  void seekNext() override;
  void seekPrior() override;
  bool seekFound() override { return current_ != 0; }
  void seekYoursFirst(std::string_view name, std::string_view handle) override;
  void seekYoursNext() override;
  bool yoursFound() override { return seekFound(); }
  std::int32_t getHighMsgNum() override;
  std::uint16_t getBoardNumber() override { return 0; }
  void rewriteHeader() override {}
  void deleteMessage() override;
  std::int32_t countMessages() override;
  std::int32_t getLastRead(std::int32_t userNum) override;
  void setLastRead(std::int32_t userNum, std::int32_t msgNum) override;
  std::int32_t getTextPos() override { return position_; }
  void setTextPos(std::int32_t pos) override { position_ = pos; }

  DosCode lastError() override { return lastError_; }
  // Makes the message files stored or changed since the last sync durable,
  // with the directory that names them.
  DosCode syncBase() override;

  // The format's own operations.
  void setDefaultZone(std::uint16_t zone) { defaultZone_ = zone; }
  // Reads the zones and points a control line carries (0x01 already
  // dropped): "INTL dest orig", "TOPT point", "FMPT point".
  void processKludgeLine(std::string_view line);
  std::uint16_t readWordAt(std::uint32_t offset);
  std::uint8_t readByteAt(std::uint32_t offset);
  std::string readTextAt(std::uint32_t offset, std::size_t maxLen);

  // The directory, ending with a separator.
  const std::string& directory() const { return dir_; }
  // The file of message n in the directory.
  std::string messagePath(std::int32_t n) const { return dir_ + messageFileName(n); }
  // The file being built, empty when none.
  const std::string& newMessagePath() const { return newName_; }

 private:
  bool inMap(std::int32_t n) const;
  void mark(std::int32_t n, bool on);
  void rebuildMap();
  // The directory's stamp is still that of the last look.
  bool lookHolds();
  // After a change of our own to the directory: the look moves on to the
  // stamp after it when it held before it (held), or lapses.
  void afterOwnChange(bool held);
  std::int32_t highestInMap() const;
  // Closes the open message file; an unfinished new one is deleted.
  void closeMessageFile();
  // Writes bytes at offset of the stored message that is open (after
  // readHeader), at once; nothing when none is open.
  void changeStored(std::uint32_t offset, std::span<const std::uint8_t> bytes);
  void changeStoredWord(std::uint32_t offset, std::uint16_t value);
  void setFlag(MsgAttr a, bool on);
  void addressLines(bool dest);
  void lineEndFirst();
  FidoMsgHeader headerOfRecord() const;
  // The part of writeMessage after the text: header, close, rename.
  DosCode storeMessage();
  DosCode renameToFreeNumber(std::int32_t& number);
  void readKludges();
  // The record's attributes from a header's attribute bits.
  void attributesToRecord(std::uint16_t bits);

  SharedFiles& files_;
  BufferedFile file_;
  std::string dir_;
  std::string newName_;       // the new-message file, while it exists
  bool storedOpen_ = false;   // file_ holds the stored message current_
  DosCode buildError_ = DosCode::Ok;  // the first write of the new message that failed

  std::string stored_;          // the open stored message's bytes, as read
  std::int32_t position_ = 0;   // file offset of the next character
  std::int32_t textEnd_ = 0;    // offset of the text's NUL, or the file's size
  bool endOfText_ = false;
  std::uint16_t defaultZone_ = 1;

  std::int32_t current_ = 0;
  std::string yourName_, yourHandle_;
  std::vector<std::uint8_t> map_;
  std::int32_t high_ = 0;  // the highest number in map_, 0 when it is empty
  DirStamp look_;          // the directory when map_ was last known to match it
  bool lookValid_ = false;
  bool lookHeldAtStart_ = false;  // look_ held when the new message's file was made
  bool unsynced_ = false;  // a message stored or changed since the last sync
  DosCode lastError_ = DosCode::Ok;
};

}  // namespace qtoss::fido
