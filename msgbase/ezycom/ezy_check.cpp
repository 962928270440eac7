/*
 * Checks one board's files against each other and gathers what it finds, as damage or as warnings,
 * in a single report. The run loads the header file whole, asks the text file for its size alone,
 * then goes through the headers and after them the message counts, the fast index and the export
 * flags. The header pass has to come first: it sets the record count and the number of messages
 * not deleted, which the count and index checks compare with. Without a readable header file the
 * run ends early.
 */
#include "msgbase/ezycom/ezy_check.h"

#include <memory>

#include "msgbase/ezycom/ezy_records.h"

namespace qtoss::ezy {

namespace {

const OpenMode sharedRead = OpenMode::fromDos(dosModeReadDenyNone);

// Good for one run: report_ and active_ add up and are not reset, so checkBase makes a new object
// for each call. The SharedFiles is held by reference and must outlive it.
class Checker {
 public:
  Checker(SharedFiles& files, std::string_view location)
      : files_(files), paths_(boardPaths(location)) {}
  CheckReport run();

 private:
  void damage(std::string text) { report_.findings.push_back({true, std::move(text)}); }
  void warn(std::string text) { report_.findings.push_back({false, std::move(text)}); }
  // The whole file into out; false with a finding when it cannot be read.
  bool load(const std::string& name, Bytes& out, bool required);
  void checkHeaders(const Bytes& headers, std::uint32_t textSize);
  void checkCounts();
  void checkFastIndex();

  SharedFiles& files_;
  BoardPaths paths_;
  CheckReport report_;
  std::uint32_t active_ = 0;  // records not marked deleted
};

// required decides only how a failed open is filed, as damage or as a warning. A file that opens
// but cannot be read is damage either way.
bool Checker::load(const std::string& name, Bytes& out, bool required) {
  std::unique_ptr<DosFile> f;
  if (!files_.resetRetried(name, sharedRead, f)) {
    const std::string text = name + " cannot be opened: " + dosCodeName(files_.lastFileError());
    required ? damage(text) : warn(text);
    return false;
  }
  std::uint32_t size = 0;
  DosCode code = f->size(size);
  out.assign(size, 0);
  std::size_t got = 0;
  // An empty file skips the read and loads as zero bytes, which is a success.
  if (isOk(code) && size > 0 && !files_.readBlockRetried(*f, out, got)) code = files_.lastFileError();
  (void)f->close();
  if (!isOk(code)) {
    damage(name + " cannot be read: " + dosCodeName(code));
    return false;
  }
  // Cut to the bytes really read, so a short read is not judged by the zeros that out was filled
  // with.
  out.resize(got);
  return true;
}

void Checker::checkHeaders(const Bytes& headers, std::uint32_t textSize) {
  // A part record at the end does not stop the check: 559 bytes are reported, and the 3 whole
  // records in them are still gone through.
  if (headers.size() % headerSize != 0) {
    damage("the header file's " + std::to_string(headers.size()) +
           " bytes are not whole records of " + std::to_string(headerSize));
  }
  const std::size_t count = headers.size() / headerSize;
  report_.messages = static_cast<std::uint32_t>(count);
  ByteReader in(headers);
  // n counts from 1, as message numbers do. The result of decode can be dropped because count
  // takes in whole records only.
  for (std::size_t n = 1; n <= count; ++n) {
    Header h;
    (void)decode(in, h);
    if ((h.msgAttr & msg::deleted) == 0) ++active_;
    const std::string what = "message " + std::to_string(n);
    // The field is signed on disk, so a value with the top bit set is refused as negative and
    // printed that way: FFFFFFFF shows as -1.
    const auto offset = static_cast<std::int32_t>(h.textOffset);
    // This test must come before the length test, whose textSize - h.textOffset would otherwise
    // wrap. Subtracting also avoids an offset + length sum past 32 bits. In a 17-byte text file a
    // text at 10 has 7 bytes left, so a length of 16 is reported. An offset equal to the size
    // passes with length 0.
    if (offset < 0 || h.textOffset > textSize) {
      damage(what + ": its text offset " + std::to_string(offset) + " lies outside the text file (" +
             std::to_string(textSize) + " bytes)");
    } else if (h.textLength > textSize - h.textOffset) {
      damage(what + ": its text of " + std::to_string(h.textLength) + " bytes at " +
             std::to_string(h.textOffset) + " runs past the end of the text file (" +
             std::to_string(textSize) + " bytes)");
    }
  }
}

void Checker::checkCounts() {
  Bytes counts;
  if (!load(paths_.counts, counts, false)) return;
  // Board 2's word is at byte 2. run has already refused board 0, so the subtraction cannot wrap.
  const std::size_t at = (paths_.board - 1u) * 2u;
  if (counts.size() < at + 2) {
    warn(paths_.counts + " is " + std::to_string(counts.size()) + " bytes, too short for board " +
         std::to_string(paths_.board));
    return;
  }
  const std::uint16_t count = getLe16(std::span<const std::uint8_t>(counts).subspan(at, 2));
  const std::string says = "MsgCount.Bbs counts " + std::to_string(count) + " messages for board " +
                           std::to_string(paths_.board) + ", ";
  // Any count from the messages not deleted up to the records passes. With 3 records, one of them
  // deleted, 2 and 3 pass, 1 is a warning and 4 is damage.
  if (count > report_.messages) {
    damage(says + "which holds " + std::to_string(report_.messages));
  } else if (count < active_) {
    warn(says + "which holds " + std::to_string(active_) + " not deleted");
  }
}

void Checker::checkFastIndex() {
  Bytes index;
  if (!load(paths_.fastIndex, index, false)) return;
  if (index.size() % fastIndexSize != 0) {
    damage("MsgFast.Bbs's " + std::to_string(index.size()) + " bytes are not whole records of " +
           std::to_string(fastIndexSize));
  }
  ByteReader in(index);
  for (std::size_t i = 0; i < index.size() / fastIndexSize; ++i) {
    FastIndexEntry e;
    (void)decode(in, e);
    // The index is shared, so entries of other boards are passed over; their record counts are not
    // known here.
    if (e.board != paths_.board) continue;
    if (e.msgNum == 0 || e.msgNum > report_.messages) {
      damage("MsgFast.Bbs entry " + std::to_string(i + 1) + " names message " +
             std::to_string(e.msgNum) + " of board " + std::to_string(paths_.board) +
             ", which has " + std::to_string(report_.messages));
    }
  }
}

CheckReport Checker::run() {
  if (!paths_.usable()) {
    damage("the location gives no board number from 1 to " + std::to_string(maxUsableBoard));
    return report_;
  }
  Bytes headers, texts;
  const bool haveHeaders = load(paths_.headerFile, headers, true);
  std::unique_ptr<DosFile> text;
  // Stays 0 when the text file cannot be opened, so headers with an offset or length above 0 are
  // then reported too.
  std::uint32_t textSize = 0;
  if (!files_.resetRetried(paths_.textFile, sharedRead, text)) {
    damage(paths_.textFile + " cannot be opened: " + dosCodeName(files_.lastFileError()));
  } else if (DosCode code = text->size(textSize); !isOk(code)) {
    damage(paths_.textFile + " cannot be read: " + dosCodeName(code));
  }
  if (text) (void)text->close();
  // With no headers the record count would be 0, and the count and index checks would report good
  // entries. The text file was tried before this, so its own failure is still in the report.
  if (!haveHeaders) return report_;
  checkHeaders(headers, textSize);
  checkCounts();
  checkFastIndex();
  Bytes flags;
  // A longer file passes; only a short one lacks flags for some boards.
  if (load(paths_.exportFlags, flags, false) && flags.size() < exportFlagsSize) {
    warn(paths_.exportFlags + " is " + std::to_string(flags.size()) + " bytes, not " +
         std::to_string(exportFlagsSize));
  }
  return report_;
}

}  // namespace

CheckReport checkBase(SharedFiles& files, std::string_view location) {
  return Checker(files, location).run();
}

}  // namespace qtoss::ezy
