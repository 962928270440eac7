// One contract traits row per format: its documented limits and attributes,
// and damage to plant into its files.
#include <string>

#include "msgbase/ezycom/ezy_records.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/fido/fido_records.h"
#include "msgbase/jam/jam_records.h"
#include "msgbase/squish/squish_records.h"
#include "testing/msgbase_contract.h"

namespace qtoss::testing {

namespace {

// ------------------------------------------------------------------- JAM

std::uint32_t get32(const std::string& s, std::size_t at) {
  // A field that doesn't fit wholly inside the string reads as 0. An offset helper given a short
  // or absent index entry therefore returns 0, and a patch based on it lands near the start of the
  // file.
  return at + 4 <= s.size() ? getLe32(asBytes(std::string_view(s).substr(at, 4))) : 0;
}

// Rewrites the whole file with four bytes replaced, low byte first, so 0x00FFFFFF is stored as FF
// FF FF 00. The other bytes stay as they were.
void patch32(MemoryDos& dos, const std::string& name, std::size_t at, std::uint32_t v) {
  std::string f = dos.fileText(name);
  // Indexing past the end of the string would be undefined, so a short file first grows with zero
  // bytes until the field fits.
  if (f.size() < at + 4) f.resize(at + 4);
  for (std::size_t i = 0; i < 4; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  dos.putFile(name, f);
}

// The .jhr offset of message n's header, from its index entry.
std::uint32_t jamHeaderOffset(MemoryDos& dos, const std::string& location, int n) {
  // n counts from 1, and the offset is the second 32-bit field of an index entry, hence the 4.
  // This relies on index entries standing in the order the messages were written.
  return get32(dos.fileText(location + ".jdx"),
               static_cast<std::size_t>(n - 1) * jam::indexEntrySize + 4);
}

// Still positive when read as a signed 32-bit number, and only 15 below the largest one. A reader
// that adds it to a position in signed 32-bit arithmetic can overflow, so these cases also
// exercise how the bounds check is written.
constexpr std::uint32_t farAway = 0x7FFFFFF0;

// Each row is built by a lambda that runs during static initialisation. Code in another source
// file must not read a row from its own static initialisers, because the order between files is
// not fixed.
const ContractTraits jamTraits = [] {
  ContractTraits t;
  t.letter = 'J';
  t.location = "C:\\MSGS\\CONTRACT";
  t.deepLocation = "C:\\NEW\\DEEP\\AREA";
  t.maxName = 65;
  t.maxSubject = 100;
  t.held = {MsgAttr::Local,      MsgAttr::Received,       MsgAttr::Private,
            MsgAttr::Crash,      MsgAttr::KillSent,       MsgAttr::Sent,
            MsgAttr::FileAttach, MsgAttr::ReceiptRequest, MsgAttr::AuditRequest,
            MsgAttr::FileRequest, MsgAttr::Deleted};
  // EchoPending is left out of held because it reads as set whatever is stored, so storing it
  // cleared can't be observed.
  t.alwaysOn = {MsgAttr::EchoPending};
  t.keepsCost = true;
  t.keepsNextReply = true;
  t.nesting = LockNesting::Counted;
  t.damages = {
      {"header file cut inside its base header",
       [](MemoryDos& dos, const std::string& loc) {
         // The fixed header at the start of a JAM header file is 1024 bytes long, so keeping 1000
         // ends the file inside it, before the first message header.
         dos.putFile(loc + ".jhr", dos.fileText(loc + ".jhr").substr(0, 1000));
       }},
      {"index entry past the end of the header file",
       [](MemoryDos& dos, const std::string& loc) { patch32(dos, loc + ".jdx", 4, 0x00FFFFFF); }},
      {"subfields running past the end of the header file",
       [](MemoryDos& dos, const std::string& loc) {
         // Offset 8 of a message header is the total length of its subfields. The header itself
         // stays where it was, and only the area after it claims to be too long.
         patch32(dos, loc + ".jhr", jamHeaderOffset(dos, loc, 2) + 8, farAway);
       }},
      {"text running past the end of the text file",
       [](MemoryDos& dos, const std::string& loc) {
         // Offset 64 holds the text length, not the text's position. The text still starts at a
         // valid place and only its end goes out of range.
         patch32(dos, loc + ".jhr", jamHeaderOffset(dos, loc, 3) + 64, farAway);
       }},
      {"subfield longer than the subfield area",
       [](MemoryDos& dos, const std::string& loc) {
         // Subfields follow the fixed part of the header directly, so this is the first subfield
         // of message 1.
         const std::size_t first = jamHeaderOffset(dos, loc, 1) + jam::msgHeaderSize;
         // The length of a subfield's data sits 4 bytes in, after its two 16-bit id words. The
         // total subfield length in the header is untouched, so the two now contradict each other.
         patch32(dos, loc + ".jhr", first + 4, 0x00FFFFFF);
       }},
      {"header signature overwritten",
       [](MemoryDos& dos, const std::string& loc) {
         patch32(dos, loc + ".jhr", jamHeaderOffset(dos, loc, 4), 0x21444142);
       }},
  };
  return t;
}();

// ---------------------------------------------------------------- Squish

// The .sqd offset of message n's frame, from its index entry.
std::uint32_t squishFrameOffset(MemoryDos& dos, const std::string& location, int n) {
  // The frame offset is the first field of a Squish index entry, so nothing is added to the
  // entry's start, unlike in the JAM helper.
  return get32(dos.fileText(location + ".sqi"),
               static_cast<std::size_t>(n - 1) * squish::indexEntrySize);
}

const ContractTraits squishTraits = [] {
  ContractTraits t;
  t.letter = 'S';
  t.location = "C:\\MSGS\\CONTRACT";
  t.deepLocation = "C:\\NEW\\DEEP.ER\\AREA";
  t.maxName = 34;
  t.maxSubject = 71;
  t.held = {MsgAttr::Local,      MsgAttr::Received,       MsgAttr::Private,
            MsgAttr::Crash,      MsgAttr::KillSent,       MsgAttr::Sent,
            MsgAttr::FileAttach, MsgAttr::ReceiptRequest, MsgAttr::AuditRequest,
            MsgAttr::IsReceipt,  MsgAttr::FileRequest,    MsgAttr::EchoPending};
  // EchoPending is in held as well, so it starts out set but can be cleared and then stays
  // cleared. In the JAM row it is in alwaysOn instead.
  t.onWhenNew = {MsgAttr::EchoPending};
  t.timeWithSeconds = true;
  t.nesting = LockNesting::Refused;
  t.damages = {
      {"base header length above the longest there is",
       [](MemoryDos& dos, const std::string& loc) {
         // The length is a 16-bit number at the very start of the file, low byte first: 0x65 +
         // 0x01 * 256 = 357. Both bytes are set so that the result doesn't depend on the old
         // value.
         std::string f = dos.fileText(loc + ".sqd");
         f[0] = static_cast<char>(0x65);  // 357
         f[1] = static_cast<char>(0x01);
         dos.putFile(loc + ".sqd", f);
       }},
      {"index entry past the end of the data file",
       [](MemoryDos& dos, const std::string& loc) { patch32(dos, loc + ".sqi", 12, 0x00FFFFFF); }},
      {"frame id overwritten",
       [](MemoryDos& dos, const std::string& loc) {
         patch32(dos, loc + ".sqd", squishFrameOffset(dos, loc, 3), 0x21444142);
       }},
      {"frame running past the end of the data file",
       [](MemoryDos& dos, const std::string& loc) {
         // Offset 12 is the frame's own length. Its id and its links to neighbouring frames stay
         // intact, so only a check of the length against the file size can notice this.
         patch32(dos, loc + ".sqd", squishFrameOffset(dos, loc, 4) + 12, farAway);
       }},
      {"index entry pointing at a free frame",
       [](MemoryDos& dos, const std::string& loc) {
         std::string f = dos.fileText(loc + ".sqd");
         // Offset 24 is the low byte of the frame type, where 0 is a stored message and 1 a free
         // frame. The index is left alone and still lists the frame as message 2.
         f[squishFrameOffset(dos, loc, 2) + 24] = 1;
         dos.putFile(loc + ".sqd", f);
       }},
      {"index shorter than the message count",
       [](MemoryDos& dos, const std::string& loc) {
         // Two whole entries remain for a base of four messages. The cut falls on an entry
         // boundary, so the index size alone looks regular and only the comparison with the count
         // shows the loss.
         dos.putFile(loc + ".sqi", dos.fileText(loc + ".sqi").substr(0, 2 * squish::indexEntrySize));
       }},
  };
  return t;
}();

// ---------------------------------------------------------------- Ezycom

// The header record of message n of the suite's board.
std::size_t ezyRecord(int n) { return static_cast<std::size_t>(n - 1) * ezy::headerSize; }

const ContractTraits ezyTraits = [] {
  ContractTraits t;
  t.letter = 'E';
  // The location is a four-digit board number followed directly by the path, here board 7 and C:\.
  // deepLocation stays empty in this row, which marks the format as one that does not create
  // directories.
  t.location = "0007C:\\";  // the drive root: no directory has to be made first
  t.maxName = ezy::maxName;
  t.maxSubject = ezy::maxSubject;
  t.held = {MsgAttr::Local,      MsgAttr::Received,       MsgAttr::Private,
            MsgAttr::Crash,      MsgAttr::KillSent,       MsgAttr::Sent,
            MsgAttr::FileAttach, MsgAttr::ReceiptRequest, MsgAttr::IsReceipt,
            MsgAttr::FileRequest, MsgAttr::Deleted,       MsgAttr::EchoPending};
  t.keepsCost = true;
  t.deleteDropsCount = false;
  t.seekSkipsDeleted = false;
  t.keepsLastRead = false;
  t.maxText = ezy::maxTextRead;
  t.nesting = LockNesting::None;
  t.damages = {
      {"header file cut inside a record",
       [](MemoryDos& dos, const std::string& loc) {
         const std::string name = ezy::boardPaths(loc).headerFile;
         // Leaves records 1 and 2 whole and 50 bytes of record 3, so the file size is no longer a
         // multiple of the record size.
         dos.putFile(name, dos.fileText(name).substr(0, ezyRecord(3) + 50));
       }},
      {"text offset past the end of the text file",
       [](MemoryDos& dos, const std::string& loc) {
         patch32(dos, ezy::boardPaths(loc).headerFile, ezyRecord(2) + 4, 0x00FFFFFF);
       }},
      {"negative text offset",
       [](MemoryDos& dos, const std::string& loc) {
         // Read as a signed 32-bit number this is -16. A check that only compares the offset with
         // the end of the file would let it through.
         patch32(dos, ezy::boardPaths(loc).headerFile, ezyRecord(3) + 4, 0xFFFFFFF0);
       }},
      {"text running past the end of the text file",
       [](MemoryDos& dos, const std::string& loc) {
         // Offset 8 is the text length. Message 4 was written last, so little text follows its
         // start; the case holds only while fewer than 5000 bytes do, which matters if sampleText
         // grows.
         patch32(dos, ezy::boardPaths(loc).headerFile, ezyRecord(4) + 8, 5000);
       }},
  };
  return t;
}();

// ---------------------------------------------------------------- Hudson

// The directory of a Hudson location: what follows the board number.
std::string hudsonFile(const std::string& location, const char* name) {
  // A Hudson location starts with a three-digit board number, one digit fewer than Ezycom's:
  // "007C:\MSGS\HUDSON\" gives "C:\MSGS\HUDSON\". The name is appended without a separator, so the
  // location must end in a backslash.
  return location.substr(3) + name;
}

void patch16(MemoryDos& dos, const std::string& name, std::size_t at, std::uint16_t v) {
  std::string f = dos.fileText(name);
  if (f.size() < at + 2) f.resize(at + 2);
  f[at] = static_cast<char>(v & 0xFF);
  f[at + 1] = static_cast<char>(v >> 8);
  dos.putFile(name, f);
}

// A field of message n's header (records in the order written).
void patchHudsonHeader(MemoryDos& dos, const std::string& loc, int n, std::size_t field,
                       std::uint16_t v) {
  // For message 3 and field 10 this patches byte 2 * msgHeaderSize + 10. The field must be 16 bits
  // wide, since patch16 leaves the bytes after it alone.
  patch16(dos, hudsonFile(loc, hudson::hdrName),
          static_cast<std::size_t>(n - 1) * hudson::msgHeaderSize + field, v);
}

void cutFile(MemoryDos& dos, const std::string& name, std::size_t by) {
  const std::string f = dos.fileText(name);
  // Cutting at least as much as the file holds leaves an empty file. Without the test the unsigned
  // subtraction would wrap round and substr would keep the whole file.
  dos.putFile(name, f.substr(0, f.size() > by ? f.size() - by : 0));
}

// Byte offsets within a message header of two 16-bit fields that count in text blocks, not bytes.
constexpr std::size_t hudsonFirstBlockAt = 8;
constexpr std::size_t hudsonBlockCountAt = 10;

const ContractTraits hudsonTraits = [] {
  ContractTraits t;
  t.letter = 'H';
  t.location = "007C:\\MSGS\\HUDSON\\";
  t.deepLocation = "007C:\\NEW\\DEEP\\HUDSON\\";
  t.maxName = hudson::maxName;
  t.maxSubject = hudson::maxSubject;
  t.held = {MsgAttr::Local,      MsgAttr::Received,       MsgAttr::Private,
            MsgAttr::Crash,      MsgAttr::KillSent,       MsgAttr::Sent,
            MsgAttr::FileAttach, MsgAttr::ReceiptRequest, MsgAttr::AuditRequest,
            MsgAttr::IsReceipt,  MsgAttr::FileRequest,    MsgAttr::Deleted,
            MsgAttr::EchoPending};
  t.keepsCost = true;
  t.keepsPoints = false;
  t.maxText = hudson::maxTextChars;
  t.nesting = LockNesting::Uncounted;
  t.damages = {
      {"counters file one byte short",
       [](MemoryDos& dos, const std::string& loc) {
         cutFile(dos, hudsonFile(loc, hudson::msgInfoName), 1);
       }},
      {"header file one record short of the indexes",
       [](MemoryDos& dos, const std::string& loc) {
         // Takes away exactly the last record, message 4's. What remains is a well-formed file of
         // three records that disagrees with the index files, which still list four.
         cutFile(dos, hudsonFile(loc, hudson::hdrName), hudson::msgHeaderSize);
       }},
      {"text starting past the end of the text file",
       [](MemoryDos& dos, const std::string& loc) {
         // This is block number 28672, far beyond the few blocks that four sample messages take
         // up.
         patchHudsonHeader(dos, loc, 2, hudsonFirstBlockAt, 0x7000);
       }},
      {"a message of no text blocks",
       [](MemoryDos& dos, const std::string& loc) {
         patchHudsonHeader(dos, loc, 3, hudsonBlockCountAt, 0);
       }},
      {"a message of more than 64 text blocks",
       [](MemoryDos& dos, const std::string& loc) {
         patchHudsonHeader(dos, loc, 4, hudsonBlockCountAt, 200);
       }},
      {"text file cut short",
       [](MemoryDos& dos, const std::string& loc) {
         cutFile(dos, hudsonFile(loc, hudson::txtName), 2 * hudson::textBlockSize);
       }},
  };
  return t;
}();

// ------------------------------------------------------------ Fido *.MSG

const ContractTraits fidoTraits = [] {
  // The storedAddress function below keeps net and node only: an address written as 2:280/5.3 is
  // expected back as 1:280/5 with point 0.
  ContractTraits t;
  t.letter = 'F';
  t.location = "C:\\MSGS\\CONTRACT";
  t.deepLocation = "C:\\NEW\\DEEP\\AREA";
  t.maxName = fido::maxName;
  t.maxSubject = fido::maxSubject;
  t.held = {MsgAttr::Local,      MsgAttr::Received,       MsgAttr::Private,
            MsgAttr::Crash,      MsgAttr::KillSent,       MsgAttr::Sent,
            MsgAttr::FileAttach, MsgAttr::ReceiptRequest, MsgAttr::AuditRequest,
            MsgAttr::IsReceipt,  MsgAttr::FileRequest};
  t.alwaysOn = {MsgAttr::EchoPending};
  t.keepsCost = true;
  t.keepsNextReply = false;
  t.nesting = LockNesting::None;
  // Zones and points travel in netmail's control lines only; other mail
  // reads the default zone 1.
  t.storedAddress = [](const FidoAddress& a) { return FidoAddress{1, a.net, a.node, 0}; };
  t.damages = {
      {"message file cut inside its header",
       [](MemoryDos& dos, const std::string& loc) {
         // Each message is a file of its own, named by its number, so the damage stays within
         // message 2. A stored *.MSG header is 190 bytes long, and 100 bytes end inside it.
         dos.putFile(loc + "\\2.msg", dos.fileText(loc + "\\2.msg").substr(0, 100));
       }},
      {"message file emptied",
       [](MemoryDos& dos, const std::string& loc) { dos.putFile(loc + "\\3.msg", ""); }},
  };
  return t;
}();

}  // namespace

// The match is exact, so a lower-case letter finds nothing. The pointer refers to a static row,
// which the caller must not delete and may keep for the rest of the run.
const ContractTraits* contractTraits(char letter) {
  // A new row has to be added to this list as well as defined above, or its format counts as
  // having none. The letters differ, so the order doesn't matter.
  for (const ContractTraits* t :
       {&jamTraits, &squishTraits, &ezyTraits, &hudsonTraits, &fidoTraits}) {
    if (t->letter == letter) return t;
  }
  return nullptr;
}

}  // namespace qtoss::testing
