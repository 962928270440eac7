// JamBase: the MsgBase operations over a JAM base (files in jam_records.h).
//
// Writers serialise on a one-byte region lock at offset 0 of the .jhr file;
// lockBase nests by counting, and only the outermost pair takes the lock and
// re-reads the base header. Headers, texts and index entries are only ever
// appended, under that lock, and the counters of the base header are written
// with each message stored or deleted, so that a process killed while it
// holds the lock leaves them right. Messages held (holdWrites) are written a
// run at a time, the counters with the run; a writer killed inside a run
// leaves them to the repair (jam_check.h), as one killed inside a message.
//
// The work record's fields are mapped into the message header when a message
// is stored or rewritten, and out of it when one is read; header bits and
// fields the record does not know are kept as read.
//
// The text of a message being built is held in memory whatever its length.
// Operations without a result keep their last file error for lastError().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/jam/jam_records.h"
#include "msgbase/shared_file.h"
#include "msgbase/work_record.h"

namespace qtoss::jam {

// readHeader, rewriteHeader: the current number holds no message.
inline constexpr DosCode noMessage = DosCode::FileNotFound;

class JamBase final : public WorkRecordBase {
 public:
  explicit JamBase(SharedFiles& files);
  ~JamBase() override;

  void setBasePath(std::string_view location) override;
  DosCode openBase() override;
  DosCode closeBase() override;
  DosCode createBase(std::uint16_t maxMsgs, std::uint16_t keepDays) override;
  bool baseExists() override;
  bool lockBase() override;
  bool tryLockBase() override;
  bool unlockBase() override;
  void writeChar(char c) override;
  void writeText(std::string_view s) override;
  void writeLine(std::string_view s) override;
  void writeKludge(std::string_view line) override;
  DosCode writeMessage() override;
  char readChar() override;
  bool endOfText() override;
  std::size_t readText(std::string& out, std::size_t max) override;
  std::int32_t getMsgPosition() override { return getMsgNum(); }
  void setMsgPosition(std::int32_t pos) override { current_ = pos; }
  void readHeader() override;
  void startText() override;
  void startNewMessage() override;
  void seekFirst(std::int32_t msgNum) override;
  void seekNext() override;
  void seekPrior() override;
  bool seekFound() override;
  void seekYoursFirst(std::string_view name, std::string_view handle) override;
  void seekYoursNext() override;
  bool yoursFound() override { return seekFound(); }
  std::int32_t getHighMsgNum() override;
  std::uint16_t getBoardNumber() override { return 0; }
  void rewriteHeader() override;
  void deleteMessage() override;
  std::int32_t countMessages() override;
  std::int32_t getLastRead(std::int32_t userNum) override;
  void setLastRead(std::int32_t userNum, std::int32_t msgNum) override;
  std::int32_t getTextPos() override { return textPos_; }
  void setTextPos(std::int32_t pos) override { textPos_ = pos; }
  // The shared form reads getMsgNum after seeking, which here is still the
  // number of the last header read; this one answers from the seek itself.
  std::int32_t getHighActiveMsgNum() override;

  // Beyond the common operations.
  DosCode lastError() override { return lastError_; }
  // Syncs the open .jdt, .jdx and .jhr files (texts and index before the headers).
  DosCode syncBase() override;
  void startSyncBase() override;
  // The headers gathered are bytes of the header window, written back as
  // one run that covers them all.
  void gatherHeaderRewrites() override;
  // Held messages: texts, headers and index entries each in one buffer,
  // written with one write per file (the entries a run at a time).
  bool holdWrites(bool on) override;
  std::size_t heldCount() const override { return held_.count; }
  std::size_t heldBytes() const override;
  DosCode writeHeldTexts(HeldPlace& place) override;
  DosCode writeHeldEntries(std::size_t count) override;
  DosCode writeHeldCounters() override;
  void endHeld(bool keepRoom) override { resetHeld(keepRoom); }
  void dropHeld() override;
  DosCode countHeldStored(const HeldPlace& place, std::uint32_t& count) override;
  int lockCount() const { return lockCount_; }
  const BaseHeader& baseHeader() const { return baseHeader_; }
  // The fixed part of the message header as writeMessage or rewriteHeader
  // would store it now.
  MsgHeader msgHeader() const;
  // The base's file with the given extension (".jhr" ...).
  std::string fileName(std::string_view ext) const { return path_ + std::string(ext); }

 private:
  // The work record's attributes, links, cost and number from header_, and
  // back into it; bits and fields the record does not know stay as read.
  void fixedPartToRecord();
  void recordToFixedPart(MsgHeader& h) const;
  bool isOpen() const { return jhr_ && jdt_ && jdx_; }

  // File steps; each returns the DOS code of the step that failed.
  DosCode readAt(DosFile& f, std::uint32_t pos, std::span<std::uint8_t> into, std::size_t& got);
  DosCode writeAt(DosFile& f, std::uint32_t pos, std::span<const std::uint8_t> from);
  // readAt on .jhr through a window of it read ahead, so that the headers of
  // a scan come a run at a time. Like the index cache it is read again once
  // the lock is taken; what this base writes to .jhr is put into it too.
  DosCode readHeaderBytes(std::uint32_t pos, std::span<std::uint8_t> into, std::size_t& got);
  // Writes the gathered headers first: what is forgotten must be in the file.
  void forgetHeaderWindow();
  // The gathered headers into the file; a failure is kept for the unlock.
  DosCode writeGatheredHeaders();
  // rewriteHeader's bytes into the window, when the window holds them.
  bool gatherHeader(std::uint32_t pos, std::span<const std::uint8_t> fixed);
  // While the lock is held nobody else changes the three files, so their
  // sizes are asked of the host once per hold and then kept up to date here;
  // without it, seekFirst takes those of .jdx and .jdt for the scan it starts.
  DosCode fileSize(DosFile& f, std::uint32_t& size);
  struct KnownSize {
    const DosFile* file = nullptr;
    std::uint32_t size = 0;
  };
  KnownSize* knownSize(const DosFile& f);
  void forgetSizes() { knownSizes_ = {}; }

  std::int64_t baseNum() const { return baseHeader_.baseMsgNum; }
  std::int64_t highNum();
  void invalidateIndexCache();
  // The index entry of the current message, through the cache.
  DosCode loadEntry(IndexEntry& entry);
  DosCode writeEntry(std::int64_t index, const IndexEntry& entry);
  // Reads the fixed part and up to the subfield area's size at offset into
  // header_ and headerBytes_; subfieldArea_ is how much of the area is there.
  DosCode readMsgHeaderAt(std::uint32_t offset);
  void walkSubfields();
  void addControlLine(std::string_view prefix, std::string_view data);
  void addSubfield(std::uint16_t kind, std::string_view data);
  std::uint32_t writtenDate() const;
  DosCode storeMessage();
  // The message built, encoded: its header record and its index entry,
  // appended to record and entry, for the header at headerOffset.
  void encodeStored(std::uint32_t headerOffset, Bytes& record, Bytes& entry);
  DosCode holdMessage();
  // The sizes of .jdt, .jhr and .jdx, through the sizes kept under the lock.
  DosCode fileSizes(std::uint32_t& jdt, std::uint32_t& jhr, std::uint32_t& jdx);
  void numberMessage(std::uint32_t textOffset);
  // Every held message into the files, as a lock let go needs them.
  DosCode writeAllHeld();
  void resetHeld(bool keepRoom = false);
  // A base header for a new base, under the header file's lock.
  DosCode writeFreshHeader(DosFile& jhr);
  // lockBase; wait: retry while another writer holds the region.
  bool takeLock(bool wait);
  // The counters of the base header copy, into the file (under the lock).
  DosCode writeBaseHeader();
  // .jlr: the record position of a user, or -1; the file is open in f.
  std::int64_t findLastRead(DosFile& f, std::uint32_t user);

  SharedFiles& files_;
  std::string path_;
  std::unique_ptr<DosFile> jhr_, jdt_, jdx_;
  BaseHeader baseHeader_;
  Bytes baseHeaderBytes_;  // the base header as read; its reserved part is kept
  bool baseHeaderChanged_ = false;  // counters not yet in the file

  // The header of the message in the work record: the one read, or the one
  // being built. The record's own fields are mapped into it when it is stored.
  MsgHeader header_;
  Bytes subfields_;      // subfields of the message being built
  Bytes ownSubfields_;   // the names, subject and addresses, as encodeStored lays them out
  Bytes headerBytes_;    // the last header read: fixed part and subfields
  std::size_t subfieldArea_ = 0;
  std::string controlLines_;
  std::string text_;     // the text being built
  // A new message's date and time until set: now, as texts made once a second.
  std::uint32_t defaultStamp_ = 0;
  std::string defaultDate_, defaultTime_;

  std::int64_t current_ = 0;  // wide: numbers from a damaged base may pass 2^31
  std::string yourName_, yourHandle_;
  std::uint32_t nameCrc_ = 0, handleCrc_ = 0;

  std::int32_t textPos_ = 0;
  std::int64_t textStart_ = 0;  // .jdt offset of the text being read
  std::int64_t textEnd_ = -1;
  Bytes readWindow_;
  std::uint32_t windowStart_ = 0;
  Bytes headerWindow_;  // .jhr from headerWindowStart_ on, as read
  std::uint32_t headerWindowStart_ = 0;
  bool gathering_ = false;  // until the lock is let go
  // The window's bytes from gatheredFrom_ to gatheredTo_ are newer than the file's.
  std::size_t gatheredFrom_ = 0, gatheredTo_ = 0;
  DosCode gatherError_ = DosCode::Ok;  // the first gathered write that failed

  // What writeMessage keeps while holding, and where in the files it goes.
  struct Held {
    Bytes texts, headers, entries;
    std::uint32_t textsAt = 0, headersAt = 0, entriesAt = 0;
    std::uint32_t jdxSizeBefore = 0;  // entriesAt is it rounded down to an entry
    std::size_t count = 0;            // messages
    std::size_t entriesWritten = 0;   // bytes of entries already in .jdx
    bool textsWritten = false;
    BaseHeader counters;              // as they were before the first
    bool countersChanged = false;
    bool countersWritten = false;     // the held messages' counters are in the file
  };
  bool holding_ = false;
  Held held_;

  std::int64_t cacheStart_ = -30;
  std::vector<IndexEntry> cache_;

  std::array<KnownSize, 3> knownSizes_{};

  int lockCount_ = 0;
  DosCode lastError_ = DosCode::Ok;
};

}  // namespace qtoss::jam
