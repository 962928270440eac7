// The import run: finds the hub's packets in QWKPATH, unpacks each into the
// work directory and tosses every message into the base its conference maps
// to (the bad base, nothing, or a JAM area made on the spot for a conference
// without one).
//
// Mail is never given up silently: a message that cannot be stored is
// logged with its base id and code, its packet stays in QWKPATH and the run
// ends with keptMailExitCode (diskFullExitCode when a disk filled; then the
// packets not yet tossed are left for the next run as well). Fully tossed packets are deleted by the driver
// at the end of the run (RunState::tossedPackets); every base a packet wrote
// to has been synced to disk by the time the packet counts as tossed, and a
// base that cannot be synced keeps the packet like a message not stored.
//
// The resume record (tosser/resume_record.h) counts, after each message,
// how many of the packet's messages from the first were handed to posting
// without a fault; a later toss of the same packet skips that many, once the
// last of them is found to carry the key the record names. A message that
// could not be stored stops the count there, and a base that could not be
// synced sets it back to the start of the packet.
//
// Into bases that can hold messages (JAM), the messages of up to a slice of
// time are kept in memory and written together under the locks held: the
// texts and headers, the batch record (tosser/batch_record.h), the index
// entries in the order of the messages, the counters, the duplicate keys,
// then the resume record's count. Before a lock is let go, before a base
// that cannot hold is written to, and at the end of a packet, what is held
// goes out so. A batch that cannot be written is taken back out of its
// bases and its messages count as not stored.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/factory.h"
#include "msgbase/handle.h"
#include "tosser/open_base.h"
#include "tosser/open_bases.h"
#include "tosser/batch_record.h"
#include "tosser/conference_context.h"
#include "tosser/post_message.h"
#include "tosser/qwk/qwk_message_file.h"
#include "tosser/resume_record.h"
#include "tosser/run_state.h"

namespace qtoss {

// Packets tossed per round; later packets are found and tossed in further rounds.
inline constexpr std::size_t packetListSize = 20;
// Longest time the tosser holds a base's lock before letting other writers in.
inline constexpr std::uint64_t lockSliceMs = 1000;
// Most messages, and most bytes of them, held before they are written.
inline constexpr std::size_t batchMessageLimit = 2048;
inline constexpr std::size_t batchByteLimit = 1024 * 1024;

// What unpacking one packet came to, as far as the unpacker can tell.
struct UnpackReport {
  // Why the packet cannot be tossed, in a few words for the sysop ("unsafe
  // member ../X", "damaged archive", "unknown archive type (first byte
  // 0x41)"); empty when the unpacker reported nothing wrong.
  std::string problem;
  // The file being written when a disk filled (problem then says so).
  std::string fullFile;
  // How an unpacker that reports no more than its end ended, when not well
  // ("ARJ ended with exit status 3"); said when it left no MESSAGES.DAT.
  std::string unpackerStatus;
};

// Unpacks the archive at archivePath into targetDir.
using PacketUnpacker =
    std::function<UnpackReport(const std::string& archivePath, const std::string& targetDir)>;

// The .QWK packet first, then ascending extension (Q01 before Q02 before
// Q10), extensions compared without regard to case.
void orderPackets(std::vector<std::string>& names);

// "HUB.QWK message #12 (conference 3)", as the log names a message.
std::string messageText(std::string_view packet, std::uint32_t number, std::uint16_t conference);

class Importer {
 public:
  Importer(RunState& run, PacketUnpacker unpack, MsgBaseFactory factory = createMsgBase);
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  // Tosses every packet of the hub, in rounds of packetListSize, and fills
  // run.tossedPackets. Called again on the same importer (after encrypted
  // packets were opened into QWKPATH), it tosses only the packets it has not
  // handled yet and adds them to the list. A required file that fails throws
  // RunAborted.
  void importRun();
  // The next importRun tosses a packet of this name again: the file that was
  // tossed has gone and a new one took its name.
  void forgetPacket(const std::string& name);
  // Unpacks and tosses one packet (a name in QWKPATH). False when it must be
  // kept: it is not a packet file, it could not be unpacked, a message could
  // not be stored, or its MESSAGES.DAT is damaged; run.outcome says why.
  bool tossPacket(const std::string& name);

 private:
  void note(const std::string& text) { run_.log.logLine(text); }
  // The packet being tossed stays in QWKPATH, for why.
  void keep(const std::string& why);
  void notStored(DosCode code);
  std::string packetFileProblem(const std::string& name);
  bool unpackPacket(const std::string& name);
  bool readHeadersDat(const std::string& name);
  void convertNames();
  bool changeConference(std::uint16_t conference);
  BaseOpening useBase(const std::string& baseId, bool& synced);
  void leaveBase();
  bool syncFailed(const OpenBases::Closed& closed);
  bool closeBasesSynced();
  void shareLock();
  void holdLock(OpenBases::Slot& slot);
  bool storeCurrent(const std::string& packetName);
  void logConferenceCount();
  void logIgnored();
  void requireQwkPath();
  std::string conferenceText(std::uint16_t conference) const;
  ResumePoint resumePoint(const std::string& name);
  void repairBase(const std::string& baseId);
  bool skipDone(const ResumePoint& point);
  void readHeader();
  std::uint32_t keyOfText();
  void recordDone(ResumePoint point);
  // The message just handed to posting counts from done on: at once, or
  // with the batch when one is open.
  void countHanded(const ResumePoint& before, const ResumePoint& done);
  // Writes what is held; false when it could not be and was taken back.
  bool writeBatch();
  void writeBatchSteps();
  void dropBatch();
  void clearBatch();
  bool batchFailed(const OpenBases::Slot& slot, DosCode code);
  ResumePoint recoverBatch(const PacketStamp& stamp, ResumePoint point);
  void chooseBatchOrder();

  RunState& run_;
  PacketUnpacker unpack_;
  OpenBases bases_;                   // the bases the packet being tossed has open
  OpenBases::Slot* current_ = nullptr;  // the base the current conference stores into
  QwkMessageFile packet_;
  ConferenceContext context_;  // of the conference being tossed, across packets
  std::unique_ptr<DupeJournal> journal_;
  ResumeRecord resume_;
  BatchRecord batchRecord_;
  // The batch held: the messages counted with it (batch_.messages, their
  // bases in batchSlots_), every message held in the order held (runs of one
  // base), the point it takes the record to, and what it added to the totals.
  struct HeldRun {
    OpenBases::Slot* slot;
    std::size_t count;
  };
  struct HeldMessage {  // for the log, should the batch fail
    std::uint32_t number;
    std::uint16_t conference;
    const OpenBases::Slot* slot;
  };
  std::vector<HeldMessage> heldMessages_;  // every message held, in order
  Batch batch_;
  std::vector<OpenBases::Slot*> batchSlots_;
  std::vector<HeldRun> heldRuns_;
  std::size_t heldBytes_ = 0;
  ResumePoint batchDone_;
  std::uint32_t batchImported_ = 0;
  PacketStamp packetStamp_;    // of the packet being tossed
  bool lastHeld_ = false;      // the message posted last is held
  bool lastKeyed_ = false;     // and its key was journalled
  bool batchLost_ = false;     // a batch of this packet could not be written
  bool counting_ = false;      // every message of the packet so far was handed to posting
  bool entriesByBase_ = false;  // a base's held entries go in one write (see writeBatch)
  std::size_t batchLimit_ = batchMessageLimit;
  bool resumeLoaded_ = false;
  // The resume record named packets an earlier run did not finish: each
  // base is repaired the first time this run opens it.
  bool afterStop_ = false;
  std::set<std::string> repaired_;
  std::set<std::string> handled_;  // upper-cased names already tossed or kept
  bool started_ = false;           // importRun has run: it adds to run.tossedPackets
  bool recording_ = false;            // the packet has an entry in the record
  std::string packetName_;            // the packet being tossed
  std::string openBaseId_;            // the id current_ holds (or failed to open)
  DosCode openError_ = DosCode::Ok;   // why it failed to open
  bool diskFull_ = false;             // a disk filled: no further packet is tossed
  std::uint64_t lockSince_ = 0;       // when the slice of the locks held began
  std::map<std::uint16_t, std::uint32_t> ignored_;  // BAD=IGNORE: messages dropped, over the run
  std::set<std::uint16_t> nowhereTold_;  // conferences whose unstored messages were logged
  std::set<std::uint16_t> badTypeTold_;  // conferences whose base type was logged as bad
};

}  // namespace qtoss
