/*
 * Gives message bases and whole-file helpers their file access through the DOS services, hiding
 * brief refusals by other programs. The retried steps record their code in lastFileError_ and
 * answer true or false; readFileAt, writeFileAt and extendFile build on them, open and close the
 * file themselves, and return the first failure. Region locks follow a separate path: their codes
 * are only returned, and waiting happens between attempts. The free functions at the end use the
 * services directly, without retries and without touching lastFileError_.
 */
#include "msgbase/shared_file.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/dos_path.h"

namespace qtoss {
namespace {

constexpr std::uint32_t extendChunk = 8000;
constexpr std::size_t copyPiece = 64 * 1024;

// Repeats op while another program holds the file (AccessDenied), at most
// fileRetryCount attempts in all, without waiting.
template <typename Op>
DosCode retryWhileDenied(Op op) {
  // The first call stands outside the loop, so the counter starts at 1: with a limit of 150, at
  // most 149 repeats follow. The whole of op runs again each time, so it must be fit to repeat
  // after a refusal. Any code but AccessDenied, Ok included, ends the loop.
  DosCode code = op();
  for (int attempt = 1; code == DosCode::AccessDenied && attempt < fileRetryCount; ++attempt) {
    code = op();
  }
  return code;
}

// The first failure of a sequence of steps wins.
void keepFirst(DosCode& first, DosCode next) {
  if (isOk(first)) first = next;
}

}  // namespace

bool SharedFiles::fileExists(std::string_view name) {
  FindState state;
  // Searches instead of opening, so the answer needs no access to the contents. The directory
  // attribute is left out of the search, which keeps a directory of that name from counting as a
  // file.
  return isOk(dos_.findFirst(name, attr::readOnly | attr::hidden | attr::archive, state));
}

std::int32_t SharedFiles::fileSizeOf(std::string_view name) {
  FindState state;
  if (!isOk(dos_.findFirst(name, attr::all, state))) return -1;
  return static_cast<std::int32_t>(state.current.size);
}

bool SharedFiles::dirExists(std::string_view name) {
  std::string_view dir = name;
  // "C:\A\" names the directory C:\A; a root such as "C:\" or "/" stays whole.
  while (dir.size() > 1 && dospath::isSeparator(dir.back()) && dir[dir.size() - 2] != ':') {
    dir.remove_suffix(1);
  }
  std::uint8_t attributes = 0;
  // Both tests are needed: a plain file also has attributes, but lacks the directory bit.
  return isOk(dos_.fileAttributes(dir, attributes)) && (attributes & attr::directory) != 0;
}

bool SharedFiles::resetRetried(std::string_view name, OpenMode mode,
                               std::unique_ptr<DosFile>& f) {
  lastFileError_ = retryWhileDenied([&] { return dos_.open(name, mode, f); });
  return isOk(lastFileError_);
}

bool SharedFiles::rewriteRetried(std::string_view name, std::unique_ptr<DosFile>& f) {
  lastFileError_ = retryWhileDenied([&] { return dos_.create(name, f); });
  return isOk(lastFileError_);
}

bool SharedFiles::readBlockRetried(DosFile& f, std::span<std::uint8_t> buf, std::size_t& done) {
  // Cleared before the first attempt so that the caller does not start from an old count.
  done = 0;
  lastFileError_ = retryWhileDenied([&] { return f.read(buf, done); });
  return isOk(lastFileError_);
}

bool SharedFiles::writeBlockRetried(DosFile& f, std::span<const std::uint8_t> buf) {
  // A base places its next message at the size of its file: past the limit
  // the offsets it stores would be read as damage or wrap onto its start.
  if (std::uint64_t{f.tell()} + buf.size() > maxBaseFileSize) {
    lastFileError_ = DosCode::FileTooLarge;
    return false;
  }
  lastFileError_ = retryWhileDenied([&] { return f.write(buf); });
  return isOk(lastFileError_);
}

bool SharedFiles::seekChecked(DosFile& f, std::uint32_t pos) {
  lastFileError_ = f.seek(pos);
  return isOk(lastFileError_);
}

DosCode SharedFiles::lockRegion(DosFile& f, std::uint32_t offset, std::uint32_t length) {
  const DosCode code = f.lockRegion(offset, length);
  // No locking service at all: every lock counts as granted.
  return code == DosCode::InvalidFunction ? DosCode::Ok : code;
}

DosCode SharedFiles::unlockRegion(DosFile& f, std::uint32_t offset, std::uint32_t length) {
  const DosCode code = f.unlockRegion(offset, length);
  return code == DosCode::InvalidFunction ? DosCode::Ok : code;
}

DosCode SharedFiles::lockRegionRetried(DosFile& f, std::uint32_t offset, std::uint32_t length) {
  DosCode code = DosCode::Ok;
  for (int attempt = 1; attempt <= fileRetryCount; ++attempt) {
    code = lockRegion(f, offset, length);
    // Leaves on success as well as on any refusal that waiting is not meant to cure; only
    // LockViolation reaches the sleep.
    if (code != DosCode::LockViolation) break;
    dos_.sleepMs(lockDelayMs_);  // also after the last refusal, as DOS callers expect
  }
  return code;
}

void SharedFiles::commitFile(DosFile& f) {
  // Makes our writes visible to the other programs on the bases; not a sync.
  static_cast<void>(f.commit());
}

DosCode SharedFiles::readFileAt(std::string_view name, std::span<std::uint8_t> buf,
                                std::uint32_t pos) {
  // This return leaves lastFileError_ as it was, so callers must use the returned code to notice a
  // missing file.
  if (!fileExists(name)) return shared::fileToReadMissing;
  std::unique_ptr<DosFile> f;
  if (!resetRetried(name, OpenMode::fromDos(dosModeReadDenyNone), f)) return lastFileError_;
  DosCode result = DosCode::Ok;
  std::size_t done = 0;
  // The read runs only after a good seek, and either failure has already set lastFileError_. A
  // short read is no failure here: done is not passed on, so the caller cannot tell how many bytes
  // arrived.
  if (!seekChecked(*f, pos) || !readBlockRetried(*f, buf, done)) result = lastFileError_;
  keepFirst(result, f->close());
  return result;
}

DosCode SharedFiles::writeFileAt(std::string_view name, std::span<const std::uint8_t> buf,
                                 std::uint32_t pos) {
  std::unique_ptr<DosFile> f;
  if (fileExists(name)) {
    if (!resetRetried(name, OpenMode::fromDos(dosModeReadWriteDenyNone), f)) {
      return lastFileError_;
    }
  } else {
    // createNew, so that a file another program made meanwhile is opened,
    // never truncated.
    lastFileError_ = retryWhileDenied([&] { return dos_.createNew(name, f); });
    if (lastFileError_ == DosCode::FileExists) {
      resetRetried(name, OpenMode::fromDos(dosModeReadWriteDenyNone), f);
    }
    // One check serves both ways in: after FileExists the second open has replaced lastFileError_
    // with its own code. Past this point f is open.
    if (!isOk(lastFileError_)) return lastFileError_;
  }
  DosCode result = DosCode::Ok;
  if (!seekChecked(*f, pos) || (!buf.empty() && !writeBlockRetried(*f, buf))) {
    result = lastFileError_;
  }
  // The file is closed after a failed seek or write too, but the close code counts only when
  // nothing failed earlier.
  keepFirst(result, f->close());
  return result;
}

DosCode SharedFiles::extendFile(std::string_view name, std::uint32_t size) {
  const std::unique_ptr<std::uint8_t[]> zeros(new (std::nothrow) std::uint8_t[extendChunk]());
  if (!zeros) return shared::noFillBuffer;
  const std::span<const std::uint8_t> chunk(zeros.get(), extendChunk);

  std::unique_ptr<DosFile> f;
  if (fileExists(name)) {
    if (!resetRetried(name, OpenMode::fromDos(dosModeReadWriteDenyNone), f)) {
      return lastFileError_;
    }
  } else if (!rewriteRetried(name, f)) {
    return lastFileError_;
  }

  DosCode result = DosCode::Ok;
  std::uint32_t current = 0;
  // The size comes from the open handle rather than from a new search, and becomes the position
  // where the zeros start. A failure here goes into result only, not into lastFileError_.
  result = f->size(current);
  if (isOk(result) && !seekChecked(*f, current)) result = lastFileError_;
  const std::int64_t target = size;
  // Strictly less, so the last 1 to 8000 bytes are left to the step below. From 0 to 20000 this
  // writes at 0 and 8000, then stops at 16000 because 24000 is not below the target, leaving 4000.
  // A file already at or past the target gets no write.
  while (isOk(result) && current + std::int64_t{extendChunk} < target) {
    if (!writeBlockRetried(*f, chunk)) result = lastFileError_;
    current += extendChunk;
  }
  if (isOk(result) && current < target) {
    if (!writeBlockRetried(*f, chunk.first(size - current))) result = lastFileError_;
  }
  keepFirst(result, f->close());
  return result;
}

std::string SharedFiles::tempFileName(std::string_view dir) {
  // An empty dir stays empty: the current directory, not the root.
  const std::string d = dir.empty() ? std::string() : dospath::withSeparator(dir);
  std::string fullName;
  std::unique_ptr<DosFile> f;
  if (!isOk(dos_.createUnique(d, fullName, f))) return std::string();
  // Closed before the removal, and the code kept until both steps are done. Once the file is gone
  // the name is no longer reserved; the caller has to create it.
  const DosCode closed = f->close();
  f.reset();
  // Removed even when the close failed, so no stray file stays behind.
  const DosCode removed = dos_.remove(fullName);
  if (!isOk(closed) || !isOk(removed)) return std::string();
  return fullName;
}

bool SharedFiles::makeDirPath(std::string_view dir) {
  const std::string d = dospath::withSeparator(dir);
  if (!dirExists(d)) {
    // Each separator after the first character ends one level; the one
    // right after a drive ("C:\") ends none.
    for (std::size_t i = 1; i < d.size(); ++i) {
      if (dospath::isSeparator(d[i]) && d[i - 1] != ':') {
        // The result is dropped because levels that exist already are refused too; the final
        // dirExists decides. For "C:\A\B\" the calls are "C:\A" and then "C:\A\B", parents first,
        // and the added end separator is what brings in the last level.
        static_cast<void>(dos_.makeDir(std::string_view(d).substr(0, i)));
      }
    }
  }
  return dirExists(d);
}

DosCode copyInto(DosServices& dos, std::string_view from, DosFile& to) {
  std::unique_ptr<DosFile> in;
  if (DosCode rc = dos.open(from, OpenMode{Access::Read, Share::DenyNone}, in); !isOk(rc)) {
    return rc;
  }
  std::vector<std::uint8_t> piece(copyPiece);
  for (;;) {
    std::size_t got = 0;
    if (DosCode rc = in->read(piece, got); !isOk(rc)) return rc;
    // A read of no bytes marks the end of the file. Writing starts wherever to stands, and to
    // stays open for the caller to close.
    if (got == 0) break;
    if (DosCode rc = to.write(std::span(piece.data(), got)); !isOk(rc)) return rc;
  }
  return in->close();
}

DosCode copyFile(DosServices& dos, std::string_view from, std::string_view to) {
  std::unique_ptr<DosFile> out;
  if (DosCode rc = dos.create(to, out); !isOk(rc)) return rc;
  DosCode rc = copyInto(dos, from, *out);
  DosCode closed = out->close();
  // A failed copy outranks the close, but a copy that went well still fails when the close does.
  return isOk(rc) ? closed : rc;
}

bool sameContents(DosServices& dos, std::string_view a, std::string_view b) {
  std::unique_ptr<DosFile> fa, fb;
  const OpenMode mode{Access::Read, Share::DenyNone};
  if (!isOk(dos.open(a, mode, fa)) || !isOk(dos.open(b, mode, fb))) return false;
  std::vector<std::uint8_t> pa(copyPiece), pb(copyPiece);
  for (;;) {
    std::size_t ga = 0, gb = 0;
    if (!isOk(fa->read(pa, ga)) || !isOk(fb->read(pb, gb))) return false;
    // Lengths are compared first, so only bytes read this round are looked at. Files of 102400 and
    // 102401 bytes agree on the first 65536, then differ as 36864 against 36865. The loop answers
    // true only when both reads return nothing, and a read failure gives false.
    if (ga != gb || !std::equal(pa.begin(), pa.begin() + static_cast<std::ptrdiff_t>(ga),
                                pb.begin())) {
      return false;
    }
    if (ga == 0) return true;
  }
}

void removeDirectory(DosServices& dos, std::string_view dir) {
  (void)removeFiles(dos, dir, "*.*", attr::archive | attr::readOnly | attr::hidden);
  (void)dos.removeDir(dir.substr(0, dir.size() - 1));
}

}  // namespace qtoss
