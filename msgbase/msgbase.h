// MsgBase: the one interface through which the tosser stores and scans
// messages, whatever the base's on-disk format. Every format implements the
// same 90 operations, declared here in their fixed order; the shared defaults
// live in msgbase.cpp and a format keeps them unless it supplies its own.
//
// A base holds one message work record at a time: readHeader fills it from
// the current message, startNewMessage clears it, the setters change it,
// writeMessage stores it as a new message and rewriteHeader stores its fixed
// header back over the current message. Two positions are independent: the
// current message (seek*, setMsgPosition) and the text read position
// (startText, readChar, setTextPos).
//
// The formats derive from WorkRecordBase (work_record.h), which keeps the
// work record and serves the setters and getters from it.
//
// Word results are DosCode: Ok, a DOS error, or a format's own code. Nothing
// here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/fido_address.h"
#include "platform/dos_code.h"

namespace qtoss {

// Mail types for setMailType.
enum class MailType : std::uint8_t { Local = 0, Echo = 1, Net = 2 };

inline constexpr char ctrlA = '\x01';   // first byte of a control (kludge) line
inline constexpr char lineEnd = '\r';   // message text line end
inline constexpr char softLineEnd = '\x8D';
// Bytes a stored text may hold that no line shows: NUL, LF and the soft line end.
constexpr bool isDroppedFromLines(char c) { return c == '\0' || c == '\n' || c == softLineEnd; }
inline constexpr std::size_t maxTextArg = 255;  // texts passed through the interface

// Where a run of held messages went into a base's files (holdWrites): the
// index entries from entriesFrom on, the headers from headersFrom up to
// headersTo. A format's own offsets; 64-bit for the formats that need it.
struct HeldPlace {
  std::uint64_t entriesFrom = 0;
  std::uint64_t headersFrom = 0;
  std::uint64_t headersTo = 0;
  bool operator==(const HeldPlace&) const = default;
};

class MsgBase {
 public:
  MsgBase() = default;
  MsgBase(const MsgBase&) = delete;
  MsgBase& operator=(const MsgBase&) = delete;

  // 0: destroy. Releasing the format's buffers and the instance is the destructor.
  virtual ~MsgBase() = default;

  virtual void setBasePath(std::string_view location) = 0;                          // 1
  virtual DosCode openBase() = 0;                                                   // 2
  virtual DosCode closeBase() = 0;                                                  // 3
  // Makes an empty base, or completes one a failed creation left unfinished;
  // never changes a base that holds messages, and a failure removes what the
  // call made.
  virtual DosCode createBase(std::uint16_t maxMsgs, std::uint16_t keepDays) = 0;     // 4
  virtual bool baseExists() = 0;                                                    // 5
  // Write lock, refreshing what the format caches; true when held. Default: false.
  virtual bool lockBase();                                                          // 6
  // lockBase only when the lock is free now, without waiting for another
  // writer: for a caller that holds other bases' locks. Default: false (the
  // caller lets go of what it holds, then waits in lockBase).
  virtual bool tryLockBase() { return false; }
  virtual bool unlockBase();                                                        // 7
  virtual void setDestAddress(const FidoAddress& addr) = 0;                         // 8
  virtual void setOrigAddress(const FidoAddress& addr) = 0;                         // 9
  virtual void setFrom(std::string_view name) = 0;                                  // 10
  virtual void setTo(std::string_view name) = 0;                                    // 11
  virtual void setSubject(std::string_view subject) = 0;                            // 12
  virtual void setCost(std::uint16_t cost);                                         // 13
  virtual void setReplyTo(std::int32_t msgNum) = 0;                                 // 14
  virtual void setFirstReply(std::int32_t msgNum) = 0;                              // 15
  virtual void setDate(std::string_view date) = 0;  // "MM-DD-YY"                   // 16
  virtual void setTime(std::string_view time) = 0;  // "HH:MM"                      // 17
  virtual void setLocal(bool on) = 0;                                               // 18
  virtual void setReceived(bool on) = 0;                                            // 19
  virtual void setPrivate(bool on) = 0;                                             // 20
  virtual void setCrash(bool on) = 0;                                               // 21
  virtual void setKillSent(bool on) = 0;                                            // 22
  virtual void setSent(bool on) = 0;                                                // 23
  virtual void setFileAttach(bool on) = 0;                                          // 24
  virtual void setReceiptRequest(bool on) = 0;                                      // 25
  virtual void setAuditRequest(bool on) = 0;                                        // 26
  virtual void setIsReceipt(bool on) = 0;                                           // 27
  virtual void setFileRequest(bool on) = 0;                                         // 28
  // Appends each character of s through writeChar.
  virtual void writeText(std::string_view s);                                       // 29
  virtual void writeChar(char c) = 0;                                               // 30
  // writeText, then writeChar with CR.
  virtual void writeLine(std::string_view s);                                       // 31
  // A control line. Default: writeLine, so it becomes body text.
  virtual void writeKludge(std::string_view line);                                  // 32
  // Stores the work record as a new message; on Ok, getMsgNum is its number.
  virtual DosCode writeMessage() = 0;                                               // 33
  virtual char readChar() = 0;                                                      // 34
  virtual bool endOfText() = 0;                                                     // 35
  // Next line, word-wrapped at maxLen; NUL, LF and 0x8D are dropped.
  virtual std::string readLine(std::uint16_t maxLen);                               // 36
  // readLine, skipping control lines.
  virtual std::string readTextLine(std::uint16_t maxLen);                           // 37
  virtual bool lastLineWrapped();                                                   // 38
  virtual std::string getFrom() = 0;                                                // 39
  virtual std::string getTo() = 0;                                                  // 40
  virtual std::string getSubject() = 0;                                             // 41
  virtual std::uint16_t getCost();                                                  // 42
  virtual std::string getDate() = 0;                                                // 43
  virtual std::string getTime() = 0;                                                // 44
  virtual std::int32_t getReplyTo() = 0;                                            // 45
  virtual std::int32_t getFirstReply() = 0;                                         // 46
  virtual std::int32_t getNextReply();                                              // 47
  virtual void setNextReply(std::int32_t msgNum);                                   // 48
  virtual std::int32_t getMsgNum() = 0;                                             // 49
  virtual void getOrigAddress(FidoAddress& addr) = 0;                               // 50
  virtual void getDestAddress(FidoAddress& addr) = 0;                               // 51
  virtual bool isLocal() = 0;                                                       // 52
  virtual bool isCrash() = 0;                                                       // 53
  virtual bool isKillSent() = 0;                                                    // 54
  virtual bool isSent() = 0;                                                        // 55
  virtual bool isFileAttach() = 0;                                                  // 56
  virtual bool isReceiptRequest() = 0;                                              // 57
  virtual bool isAuditRequest() = 0;                                                // 58
  virtual bool isReceipt() = 0;                                                     // 59
  virtual bool isFileRequest() = 0;                                                 // 60
  virtual bool isReceived() = 0;                                                    // 61
  virtual bool isPrivate() = 0;                                                     // 62
  virtual bool isDeleted() = 0;                                                     // 63
  virtual bool isEchoPending() = 0;                                                 // 64
  virtual std::int32_t getMsgPosition() = 0;                                        // 65
  virtual void setMsgPosition(std::int32_t pos) = 0;                                // 66
  virtual void readHeader() = 0;                                                    // 67
  virtual void startText() = 0;                                                     // 68
  virtual void startNewMessage() = 0;                                               // 69
  virtual void seekFirst(std::int32_t msgNum) = 0;                                  // 70
  virtual void seekNext() = 0;                                                      // 71
  virtual void seekPrior() = 0;                                                     // 72
  virtual bool seekFound() = 0;                                                     // 73
  virtual void seekYoursFirst(std::string_view name, std::string_view handle) = 0;  // 74
  virtual void seekYoursNext() = 0;                                                 // 75
  virtual bool yoursFound() = 0;                                                    // 76
  virtual std::int32_t getHighMsgNum() = 0;                                         // 77
  virtual void setMailType(MailType kind) = 0;                                      // 78
  virtual std::uint16_t getBoardNumber() = 0;                                       // 79
  virtual void rewriteHeader() = 0;                                                 // 80
  virtual void deleteMessage() = 0;                                                 // 81
  virtual void setEchoPending(bool on);                                             // 82
  virtual std::int32_t countMessages() = 0;                                         // 83
  virtual std::int32_t getLastRead(std::int32_t userNum) = 0;                       // 84
  virtual void setLastRead(std::int32_t userNum, std::int32_t msgNum) = 0;          // 85
  // Running position of the current message. Default: getMsgNum.
  virtual std::int32_t getMsgOrdinal();                                             // 86
  virtual std::int32_t getTextPos() = 0;                                            // 87
  virtual void setTextPos(std::int32_t pos) = 0;                                    // 88
  // Highest number that still holds a message, 0 when none.
  virtual std::int32_t getHighActiveMsgNum();                                       // 89

  // Beyond the 90, and every format must answer them: the export and the
  // import's durability depend on them.
  // The DOS error left by the last operation without a result (readHeader,
  // the seeks, rewriteHeader, deleteMessage ...).
  virtual DosCode lastError() = 0;
  // Makes what was written to the base's files durable (fsync), for the
  // checkpoints where a caller gives up its own copy of the mail.
  virtual DosCode syncBase() = 0;
  // Starts the writing that syncBase waits for, without waiting, so that
  // many bases synced one after another share the disk's time (a hint;
  // syncBase reports the result). Default: nothing.
  virtual void startSyncBase() {}
  // Under a lock the caller holds: the headers rewriteHeader writes from
  // now on may be kept and written together, before anything else is
  // written and at the latest when that lock is let go. unlockBase is then
  // false when one of them could not be written (lastError tells why). For
  // many headers rewritten in a row. Default: each is written at once.
  virtual void gatherHeaderRewrites() {}
  // What the last writeMessage or startText had to cut off the text to fit
  // the format ("text cut to 16001 characters"), empty when nothing was; the
  // caller logs it with the base and the message number. Default: empty.
  virtual std::string textCut() { return {}; }
  // What the last writeMessage removed to keep the base within the message
  // limit it was made with ("removed the oldest message to keep the base
  // within its limit of 200"), empty when nothing was; logged as textCut is.
  // Default: empty (no limit of the format's own).
  virtual std::string limitRemoved() { return {}; }
  // Appends to out the next characters of the text, at most max, just as
  // readChar would hand them out while endOfText is false; returns how many.
  // Fewer than max only at the end of the text. Default: readChar in turn.
  virtual std::size_t readText(std::string& out, std::size_t max);

  // Held messages, for a caller that stores many in a row under a lock it
  // keeps and writes them in steps of its own choosing. While holding,
  // writeMessage under that lock keeps the message in memory; the steps
  // write the held texts and headers, then the index entries a run at a
  // time (in the order the messages were stored), then the counters, and
  // endHeld forgets them as written (keepRoom: the memory they took stays
  // for the next ones, for the base written to next). dropHeld takes the
  // files back to their sizes before the held messages instead. A lock let
  // go with messages still held writes them all first (unlockBase false
  // when that fails). holdWrites(false) writes each message at once again
  // (none may be held then). Formats that cannot hold answer false to
  // holdWrites and write at once.
  virtual bool holdWrites(bool on) {
    (void)on;
    return false;
  }
  virtual std::size_t heldCount() const { return 0; }
  virtual std::size_t heldBytes() const { return 0; }
  virtual DosCode writeHeldTexts(HeldPlace& place);
  virtual DosCode writeHeldEntries(std::size_t count);
  virtual DosCode writeHeldCounters();
  virtual void endHeld(bool keepRoom) { (void)keepRoom; }
  virtual void dropHeld() {}
  // How many index entries from place.entriesFrom on reach a header placed
  // in place (what a writer stopped inside writeHeldEntries left), under
  // the lock the caller holds.
  virtual DosCode countHeldStored(const HeldPlace& place, std::uint32_t& count);

 protected:
  // While reading: the last readLine ended because it was full, not at a CR.
  // JAM also keeps it while writing (text so far ends inside a line).
  bool lineWrapped_ = false;
};

}  // namespace qtoss
