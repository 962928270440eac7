#include "runner/builtin_zip.h"

#include "platform/ascii_text.h"
#include "platform/bytes.h"
#include "platform/dos_path.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>
#ifdef QTOSS_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <memory>

namespace qtoss::zip {
namespace {

constexpr std::size_t ioChunk = 64 * 1024;
constexpr std::size_t dataChunk = 256 * 1024;  // packed and unpacked pieces of a member
constexpr int storedMode = 0644;
constexpr int directoryMode = 0755;

using dospath::isSeparator;

std::string_view baseName(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Everything before the file name: "C:\HOLD\" of "C:\HOLD\*.MSG", "C:" of "C:X".
std::string_view directoryPart(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  if (cut != std::string_view::npos) return path.substr(0, cut + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return {};
}

std::string withSeparator(std::string_view dir) {
  std::string d(dir);
  if (!d.empty() && !isSeparator(d.back()) && d.back() != ':') {
    d += d.find('\\') == std::string::npos && d.find('/') != std::string::npos ? '/' : '\\';
  }
  return d;
}

// Where a unique temporary file for dir is made.
std::string uniqueDir(std::string_view dir) { return dir.empty() ? std::string(".") : std::string(dir); }

std::time_t timeFromDos(std::uint32_t dosTime) {
  if (dosTime == 0) dosTime = (1u << 5 | 1u) << 16;  // 1980-01-01
  const std::uint32_t date = dosTime >> 16, time = dosTime & 0xFFFF;
  std::tm tm{};
  tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// ---- reading an archive through a DosFile -------------------------------

struct Source {
  DosFile* file = nullptr;
  std::uint32_t size = 0;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(ioChunk);
};

la_ssize_t readSource(archive* a, void* data, const void** out) {
  auto* s = static_cast<Source*>(data);
  std::size_t got = 0;
  if (!isOk(s->file->read(s->buffer, got))) {
    archive_set_error(a, EIO, "read failed");
    return -1;
  }
  *out = s->buffer.data();
  return static_cast<la_ssize_t>(got);
}

la_int64_t seekSource(archive*, void* data, la_int64_t offset, int whence) {
  auto* s = static_cast<Source*>(data);
  la_int64_t base = 0;
  if (whence == SEEK_CUR) base = s->file->tell();
  if (whence == SEEK_END) base = s->size;
  la_int64_t pos = base + offset;
  if (pos < 0) return ARCHIVE_FATAL;
  if (pos > s->size) pos = s->size;
  if (!isOk(s->file->seek(static_cast<std::uint32_t>(pos)))) return ARCHIVE_FATAL;
  return pos;
}

la_int64_t skipSource(archive* a, void* data, la_int64_t request) {
  auto* s = static_cast<Source*>(data);
  const la_int64_t from = s->file->tell();
  const la_int64_t to = seekSource(a, data, request, SEEK_CUR);
  return to < 0 ? 0 : to - from;
}

class ZipReader {
 public:
  explicit ZipReader(DosServices& dos) : dos_(dos) {}
  ~ZipReader() {
    if (a_ != nullptr) archive_read_free(a_);
  }
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // 0, exitNoArchive or exitBadArchive.
  int open(std::string_view path, const std::string& password) {
    DosCode c = dos_.open(path, OpenMode{Access::Read, Share::DenyNone}, file_);
    if (c == DosCode::FileNotFound || c == DosCode::PathNotFound) return exitNoArchive;
    if (!isOk(c) || !isOk(file_->size(source_.size))) return exitBadArchive;
    source_.file = file_.get();
    a_ = archive_read_new();
    archive_read_support_format_zip(a_);
    if (!password.empty()) archive_read_add_passphrase(a_, password.c_str());
    archive_read_set_seek_callback(a_, seekSource);
    if (archive_read_open2(a_, &source_, nullptr, readSource, skipSource, nullptr) != ARCHIVE_OK) {
      return exitBadArchive;
    }
    return exitOk;
  }
  archive* get() const { return a_; }

  // The next entry; false at the end. failed() tells an end from an error.
  bool next(archive_entry*& entry) {
    int rc = archive_read_next_header(a_, &entry);
    failed_ = rc != ARCHIVE_OK && rc != ARCHIVE_WARN && rc != ARCHIVE_EOF;
    return rc == ARCHIVE_OK || rc == ARCHIVE_WARN;
  }
  bool failed() const { return failed_; }

 private:
  DosServices& dos_;
  std::unique_ptr<DosFile> file_;
  Source source_;
  archive* a_ = nullptr;
  bool failed_ = false;
};

// ---- the central directory, as we read it ----------------------------------

constexpr std::uint16_t encryptedFlag = 0x0001, descriptorFlag = 0x0008, strongFlag = 0x0040;
constexpr std::uint16_t storedMethod = 0, deflatedMethod = 8, aesMethod = 99;
constexpr std::uint32_t zip64Marker = 0xFFFFFFFF;

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(le16(b, at) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

struct CentralEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t packedSize = 0;
  std::uint32_t size = 0;
  std::uint32_t localOffset = 0;
  bool strong = false;  // AES (method 99 or the 0x9901 extra field) or PKWARE strong encryption
};

// The entries of the archive's central directory; none when it cannot be
// read (libarchive's reading then judges the archive).
std::vector<CentralEntry> readCentralDirectory(DosServices& dos, std::string_view path) {
  constexpr std::uint32_t endRecordSize = 22;
  constexpr std::uint32_t longestComment = 0xFFFF;
  constexpr std::uint32_t entryFixedSize = 46;
  constexpr std::uint16_t aesExtraId = 0x9901;
  std::vector<CentralEntry> entries;
  std::unique_ptr<DosFile> f;
  std::uint32_t size = 0;
  if (!isOk(dos.open(path, OpenMode{Access::Read, Share::DenyNone}, f)) || !isOk(f->size(size)) ||
      size < endRecordSize) {
    return entries;
  }
  auto readAt = [&f](std::uint32_t at, std::uint32_t length, std::vector<std::uint8_t>& out) {
    out.assign(length, 0);
    std::size_t got = 0;
    return isOk(f->seek(at)) && isOk(f->read(out, got)) && got == length;
  };
  const std::uint32_t tailSize = std::min(size, endRecordSize + longestComment);
  std::vector<std::uint8_t> tail;
  if (!readAt(size - tailSize, tailSize, tail)) return entries;
  std::size_t end = tailSize - endRecordSize + 1;
  bool found = false;
  while (end-- > 0) {
    if (tail[end] == 'P' && tail[end + 1] == 'K' && tail[end + 2] == 5 && tail[end + 3] == 6) {
      found = true;
      break;
    }
  }
  if (!found) return entries;
  const std::uint32_t dirSize = le32(tail, end + 12), dirOffset = le32(tail, end + 16);
  if (dirOffset >= size || dirSize > size - dirOffset) return entries;
  std::vector<std::uint8_t> dir;
  if (!readAt(dirOffset, dirSize, dir)) return entries;
  for (std::size_t at = 0; at + entryFixedSize <= dir.size();) {
    if (le32(dir, at) != 0x02014b50) break;
    CentralEntry c;
    c.flags = le16(dir, at + 8);
    c.method = le16(dir, at + 10);
    c.crc = le32(dir, at + 16);
    c.packedSize = le32(dir, at + 20);
    c.size = le32(dir, at + 24);
    c.localOffset = le32(dir, at + 42);
    const std::size_t nameLength = le16(dir, at + 28), extraLength = le16(dir, at + 30),
                      commentLength = le16(dir, at + 32);
    const std::size_t next = at + entryFixedSize + nameLength + extraLength + commentLength;
    if (next > dir.size()) break;
    const bool encrypted = (c.flags & encryptedFlag) != 0;
    c.strong = encrypted && ((c.flags & strongFlag) != 0 || c.method == aesMethod);
    for (std::size_t x = at + entryFixedSize + nameLength;
         x + 4 <= at + entryFixedSize + nameLength + extraLength;) {
      if (le16(dir, x) == aesExtraId) c.strong = encrypted;
      x += std::size_t{4} + le16(dir, x + 2);
    }
    const auto first = dir.begin() + static_cast<std::ptrdiff_t>(at + entryFixedSize);
    c.name.assign(first, first + static_cast<std::ptrdiff_t>(nameLength));
    entries.push_back(std::move(c));
    at = next;
  }
  return entries;
}

// The members under an encryption only libarchive could be asked to open,
// which is refused: only the traditional PKWARE cipher is opened.
std::set<std::string> strongEncryptedMembers(const std::vector<CentralEntry>& central) {
  std::set<std::string> names;
  for (const CentralEntry& c : central) {
    if (c.strong) names.insert(c.name);
  }
  return names;
}

// ---- a member's data ---------------------------------------------------------

// The unpacked bytes of one member, piece by piece.
class MemberData {
 public:
  MemberData() = default;
  virtual ~MemberData() = default;
  MemberData(const MemberData&) = delete;
  MemberData& operator=(const MemberData&) = delete;
  // Fills the front of into: the bytes given, 0 at the member's end (its
  // size and CRC checked), -1 when it cannot be read.
  virtual std::ptrdiff_t read(std::span<std::uint8_t> into) = 0;
  // Whether a failure may be a wrong or missing password.
  virtual bool encrypted() const = 0;
};

// Through libarchive, for every kind of member our own reader leaves alone.
class ArchiveData final : public MemberData {
 public:
  ArchiveData(archive* a, archive_entry* e) : a_(a), e_(e) {}
  std::ptrdiff_t read(std::span<std::uint8_t> into) override {
    const la_ssize_t n = archive_read_data(a_, into.data(), into.size());
    return n < 0 ? -1 : static_cast<std::ptrdiff_t>(n);
  }
  bool encrypted() const override { return archive_entry_is_encrypted(e_) != 0; }

 private:
  archive* a_;
  archive_entry* e_;
};

constexpr std::array<std::uint32_t, 256> crcTable = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();

// PKWARE's traditional cipher (what Info-ZIP's zip -P writes), deciphering.
class TraditionalCipher {
 public:
  explicit TraditionalCipher(std::string_view password) {
    for (char c : password) update(static_cast<std::uint8_t>(c));
  }
  void decipher(std::span<std::uint8_t> bytes) {
    for (std::uint8_t& b : bytes) {
      const std::uint32_t t = (k2_ & 0xFFFF) | 2;
      b = static_cast<std::uint8_t>(b ^ ((t * (t ^ 1)) >> 8));
      update(b);
    }
  }

 private:
  static std::uint32_t crcByte(std::uint32_t crc, std::uint8_t b) {
    return crcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  }
  void update(std::uint8_t b) {
    k0_ = crcByte(k0_, b);
    k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
    k2_ = crcByte(k2_, static_cast<std::uint8_t>(k1_ >> 24));
  }
  std::uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
};

// The CRC-32 of a member's bytes, continued over the next run of them.
std::uint32_t crcOver(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
#ifdef QTOSS_HAVE_ISAL
  return crc32_gzip_refl(crc, bytes, length);
#else
  return static_cast<std::uint32_t>(crc32_z(crc, bytes, length));
#endif
}

// Whether our own reader takes the member: stored or deflated, under no or
// the traditional encryption, with 32-bit sizes, and an ASCII name (which
// libarchive reports as it stands, so the member it names is this one).
bool readDirectly(const CentralEntry& c) {
  if (c.method != storedMethod && c.method != deflatedMethod) return false;
  if (c.strong || (c.flags & strongFlag) != 0) return false;
  if (c.packedSize == zip64Marker || c.size == zip64Marker || c.localOffset == zip64Marker) {
    return false;
  }
  return std::all_of(c.name.begin(), c.name.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// A member read from the archive file by its central directory entry:
// the local header skipped, the bytes deciphered, inflated (ISA-L or zlib)
// and checked against the entry's size and CRC-32.
class DirectData final : public MemberData {
 public:
  DirectData(DosFile& file, std::uint32_t fileSize, const CentralEntry& entry,
             const std::string& password, Inflater inflater)
      : file_(file), fileSize_(fileSize), c_(entry), password_(password) {
#ifdef QTOSS_HAVE_ISAL
    useIsal_ = inflater == Inflater::Fastest;
#else
    (void)inflater;
#endif
  }
  ~DirectData() override {
    if (zlibOpen_) inflateEnd(&z_);
  }
  DirectData(const DirectData&) = delete;
  DirectData& operator=(const DirectData&) = delete;

  bool encrypted() const override { return (c_.flags & encryptedFlag) != 0; }

  std::ptrdiff_t read(std::span<std::uint8_t> into) override {
    if (failed_) return -1;
    if (!started_) {
      started_ = true;
      if (!start()) return fail();
    }
    if (done_ || into.empty()) return 0;
    const std::ptrdiff_t n = c_.method == storedMethod ? readStored(into) : inflateInto(into);
    if (n < 0) return fail();
    if (n == 0 && !finish()) return fail();
    return n;
  }

 private:
  std::ptrdiff_t fail() {
    failed_ = true;
    return -1;
  }

  // Past the local header (and the cipher's 12-byte header) to the data.
  bool start() {
    constexpr std::uint32_t localFixedSize = 30;
    constexpr std::uint32_t cipherHeaderSize = 12;
    std::array<std::uint8_t, localFixedSize> local{};
    std::size_t got = 0;
    if (!isOk(file_.seek(c_.localOffset)) || !isOk(file_.read(local, got)) ||
        got != local.size() || le32(local, 0) != 0x04034b50) {
      return false;
    }
    const std::uint64_t dataAt = std::uint64_t{c_.localOffset} + localFixedSize +
                                 le16(local, 26) + le16(local, 28);
    if (dataAt > fileSize_ || c_.packedSize > fileSize_ - dataAt) return false;
    if (!isOk(file_.seek(static_cast<std::uint32_t>(dataAt)))) return false;
    packedLeft_ = c_.packedSize;
    if (encrypted()) {
      // The header's last byte repeats the CRC's top byte, or with a data
      // descriptor the top byte of the local header's time.
      std::array<std::uint8_t, cipherHeaderSize> header{};
      if (packedLeft_ < header.size() || !readPacked(header)) return false;
      cipher_.emplace(password_);
      cipher_->decipher(header);
      const std::uint8_t check = (c_.flags & descriptorFlag) != 0
                                     ? local[11]
                                     : static_cast<std::uint8_t>(c_.crc >> 24);
      if (header.back() != check) return false;
    }
    if (c_.method == deflatedMethod) {
      in_.resize(dataChunk);
#ifdef QTOSS_HAVE_ISAL
      if (useIsal_) {
        isal_ = std::make_unique<inflate_state>();
        isal_inflate_init(isal_.get());
        isal_->crc_flag = ISAL_GZIP_NO_HDR;
        return true;
      }
#endif
      if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return false;
      zlibOpen_ = true;
    }
    return true;
  }

  // Exactly into.size() packed bytes (no more than are left), deciphered.
  bool readPacked(std::span<std::uint8_t> into) {
    std::size_t got = 0;
    if (into.size() > packedLeft_ || !isOk(file_.read(into, got)) || got != into.size()) {
      return false;
    }
    packedLeft_ -= static_cast<std::uint32_t>(got);
    if (cipher_) cipher_->decipher(into);
    return true;
  }

  std::ptrdiff_t readStored(std::span<std::uint8_t> into) {
    const std::size_t n = std::min<std::size_t>(into.size(), packedLeft_);
    if (n == 0) return 0;
    if (!readPacked(into.first(n))) return -1;
    crc_ = crcOver(crc_, into.data(), n);
    produced_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

  // The next packed piece into in_, when the last one is used up.
  bool refill() {
    if (inUsed_ < inHave_ || packedLeft_ == 0) return true;
    inHave_ = std::min<std::size_t>(in_.size(), packedLeft_);
    inUsed_ = 0;
    return readPacked(std::span(in_.data(), inHave_));
  }

  std::ptrdiff_t inflateInto(std::span<std::uint8_t> into) {
    std::size_t out = 0;
    while (out < into.size() && !streamEnded_) {
      if (!refill()) return -1;
      const std::size_t before = out;
      const std::size_t inBefore = inUsed_;
      if (!inflateStep(into.subspan(out), out)) return -1;
      if (out == before && inUsed_ == inBefore) return -1;  // cut short: no input, no end
    }
    produced_ += out;
    return static_cast<std::ptrdiff_t>(out);
  }

  // One call of the inflater from in_ into out; made counts what it wrote.
  bool inflateStep(std::span<std::uint8_t> out, std::size_t& made) {
#ifdef QTOSS_HAVE_ISAL
    if (useIsal_) {
      isal_->next_in = in_.data() + inUsed_;
      isal_->avail_in = static_cast<std::uint32_t>(inHave_ - inUsed_);
      isal_->next_out = out.data();
      isal_->avail_out = static_cast<std::uint32_t>(out.size());
      const int rc = isal_inflate(isal_.get());
      if (rc != ISAL_DECOMP_OK) return false;
      inUsed_ = inHave_ - isal_->avail_in;
      made += out.size() - isal_->avail_out;
      if (isal_->block_state == ISAL_BLOCK_FINISH) {
        streamEnded_ = true;
        crc_ = isal_->crc;
      }
      return true;
    }
#endif
    z_.next_in = in_.data() + inUsed_;
    z_.avail_in = static_cast<uInt>(inHave_ - inUsed_);
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
    inUsed_ = inHave_ - z_.avail_in;
    const std::size_t wrote = out.size() - z_.avail_out;
    crc_ = crcOver(crc_, out.data(), wrote);
    made += wrote;
    streamEnded_ = rc == Z_STREAM_END;
    return true;
  }

  // At the end: the member is whole only with its size and CRC.
  bool finish() {
    done_ = true;
    if (c_.method == deflatedMethod && !streamEnded_) return false;
    return produced_ == c_.size && crc_ == c_.crc;
  }

  DosFile& file_;
  std::uint32_t fileSize_;
  const CentralEntry& c_;
  const std::string& password_;
  std::optional<TraditionalCipher> cipher_;
  std::uint32_t packedLeft_ = 0;
  std::vector<std::uint8_t> in_;
  std::size_t inHave_ = 0, inUsed_ = 0;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool started_ = false, done_ = false, failed_ = false, streamEnded_ = false;
  z_stream z_{};
  bool zlibOpen_ = false;
#ifdef QTOSS_HAVE_ISAL
  bool useIsal_ = false;
  std::unique_ptr<inflate_state> isal_;
#endif
};

// The central entries our own reader takes, by name; a name the directory
// holds twice is left to libarchive.
class DirectMembers {
 public:
  explicit DirectMembers(const std::vector<CentralEntry>& central) {
    for (const CentralEntry& c : central) {
      auto [at, added] = byName_.emplace(c.name, &c);
      if (!added) at->second = nullptr;
      if (added && !readDirectly(c)) at->second = nullptr;
    }
  }
  const CentralEntry* find(const std::string& name) const {
    const auto at = byName_.find(name);
    return at == byName_.end() ? nullptr : at->second;
  }

 private:
  std::map<std::string, const CentralEntry*> byName_;
};

// ---- what may be extracted ------------------------------------------------

enum class Verdict { Extract, Skip, Unsafe };

Verdict judge(archive_entry* e) {
  const char* raw = archive_entry_pathname(e);
  std::string_view name = raw == nullptr ? std::string_view{} : std::string_view(raw);
  if (name.empty() || isSeparator(name.front()) || (name.size() >= 2 && name[1] == ':')) {
    return Verdict::Unsafe;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return Verdict::Unsafe;
    start = end + 1;
  }
  if (archive_entry_hardlink(e) != nullptr || archive_entry_symlink(e) != nullptr) {
    return Verdict::Unsafe;
  }
  const auto type = archive_entry_filetype(e);
  if (type == AE_IFDIR) return Verdict::Skip;
  if (type != AE_IFREG) return Verdict::Unsafe;
  std::string_view base = baseName(name);
  if (base.empty()) return Verdict::Skip;
  if (base == ".") return Verdict::Unsafe;
  return Verdict::Extract;
}

bool wanted(const ExtractOptions& options, std::string_view base) {
  if (options.patterns.empty()) return true;
  for (const std::string& p : options.patterns) {
    if (matchesWildcard(p, base)) return true;
  }
  return false;
}

// A member's name as a log line may show it: control bytes become "?",
// and a long name is cut.
std::string shownName(std::string_view name) {
  constexpr std::size_t longest = 80;
  std::string out;
  for (char c : name.substr(0, longest)) {
    const auto u = static_cast<unsigned char>(c);
    out += u < 0x20 || u == 0x7F ? '?' : c;
  }
  if (name.size() > longest) out += "...";
  return out;
}

std::string entryName(archive_entry* e) {
  const char* raw = archive_entry_pathname(e);
  return raw == nullptr ? std::string() : std::string(raw);
}

std::string sizeText(std::uint64_t bytes) {
  constexpr std::uint64_t mb = std::uint64_t{1} << 20;
  if (bytes % mb == 0) return std::to_string(bytes / mb) + " MB";
  return std::to_string(bytes) + " bytes";
}

// One extraction's writing: the target's names (listed once, then kept up
// to date, so that no file costs a look through the directory), the files
// it made, and the bytes it wrote against the limit.
class Extraction {
 public:
  // allowed: the most bytes to write, which limitText names for the sysop.
  Extraction(DosServices& dos, std::string dir, std::uint64_t allowed, std::string limitText)
      : dos_(dos), dir_(std::move(dir)), allowed_(allowed), limitText_(std::move(limitText)) {
    FindState st;
    if (!isOk(dos_.findFirst(dir_ + "*.*", attr::all, st))) return;
    do {
      names_.emplace(upperText(st.current.name), st.current.name);
    } while (isOk(dos_.findNext(st)));
  }
  ~Extraction() {
    if (!done_) {
      for (const std::string& name : made_) (void)dos_.remove(dir_ + name);
    }
  }
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;

  bool exists(std::string_view name) const { return names_.contains(upperText(name)); }
  // Everything written stays.
  void keep() { done_ = true; }

  // Writes the current entry's data under name: a new name is written in
  // place (and removed on failure), an existing file is replaced through a
  // temporary file, so that a failure leaves it whole.
  int write(MemberData& data, const std::string& name, std::string* problem) {
    const auto existing = names_.find(upperText(name));
    const bool replace = existing != names_.end();
    std::string written = name;
    if (replace) written = freshName();
    std::unique_ptr<DosFile> out;
    if (DosCode rc = dos_.createNewExact(dir_, written, out); !isOk(rc)) {
      return writeFailed(problem, rc, name);
    }
    int status = copyOut(data, *out, name, problem);
    if (status == exitOk) {
      if (DosCode rc = out->close(); !isOk(rc)) status = writeFailed(problem, rc, name);
    }
    out.reset();
    if (status == exitOk && replace) {
      if (DosCode rc = dos_.rename(dir_ + written, dir_ + existing->second); !isOk(rc)) {
        status = writeFailed(problem, rc, name);
      }
    }
    if (status != exitOk) {
      (void)dos_.remove(dir_ + written);
      return status;
    }
    if (!replace) {
      made_.push_back(name);
      names_.emplace(upperText(name), name);
    }
    return exitOk;
  }

 private:
  int copyOut(MemberData& data, DosFile& out, const std::string& name, std::string* problem) {
    std::vector<std::uint8_t>& buffer = buffer_;
    buffer.resize(dataChunk);
    for (;;) {
      const std::ptrdiff_t n = data.read(buffer);
      if (n < 0) {
        if (data.encrypted()) return fail(problem, exitBadPassword, name);
        return fail(problem, exitBadArchive, name);
      }
      if (n == 0) return exitOk;
      const auto got = static_cast<std::uint64_t>(n);
      if (got > allowed_ - bytes_) {
        if (problem != nullptr) {
          *problem = "member " + shownName(name) + " unpacks to more than " + limitText_;
        }
        return exitTooLarge;
      }
      bytes_ += got;
      if (DosCode rc = out.write(std::span(buffer.data(), static_cast<std::size_t>(n)));
          !isOk(rc)) {
        return writeFailed(problem, rc, name);
      }
    }
  }

  // A member that could not be written: a full disk is told apart, with
  // the file's path, as the sysop can act on it.
  int writeFailed(std::string* problem, DosCode rc, const std::string& name) {
    if (rc != DosCode::DiskFull) return fail(problem, exitWriteFailed, name);
    if (problem != nullptr) *problem = "disk full writing " + dir_ + shownName(name);
    return exitDiskFull;
  }

  int fail(std::string* problem, int status, const std::string& name) {
    if (problem != nullptr) {
      switch (status) {
        case exitBadPassword: *problem = "wrong or no password for member "; break;
        case exitBadArchive: *problem = "damaged archive at member "; break;
        default: *problem = "cannot write member "; break;
      }
      *problem += shownName(name);
    }
    return status;
  }

  // A name for a temporary file that is neither in the target nor a member's.
  std::string freshName() {
    for (;;) {
      std::string name = "~UNZ" + std::to_string(++counter_) + ".TMP";
      if (!exists(name)) return name;
    }
  }

  DosServices& dos_;
  std::string dir_;
  std::uint64_t allowed_;
  std::string limitText_;
  std::uint64_t bytes_ = 0;
  std::map<std::string, std::string> names_;  // upper-cased name -> as the target spells it
  std::vector<std::string> made_;             // new files, to remove if the run fails
  std::vector<std::uint8_t> buffer_;          // unpacked pieces on their way out
  std::uint32_t counter_ = 0;
  bool done_ = false;
};

// ---- writing an archive through a DosFile ---------------------------------

struct Sink {
  DosFile* file = nullptr;
  bool failed = false;
};

la_ssize_t writeSink(archive* a, void* data, const void* buffer, size_t length) {
  auto* s = static_cast<Sink*>(data);
  std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(buffer), length);
  if (!isOk(s->file->write(bytes))) {
    s->failed = true;
    archive_set_error(a, EIO, "write failed");
    return -1;
  }
  return static_cast<la_ssize_t>(length);
}

struct NewMember {
  std::string path;    // where the file is read from
  std::string stored;  // member name
  std::uint32_t dosTime = 0;
  std::uint32_t foundSize = 0;  // as the directory listed it
};

int copyData(archive* from, archive* to, std::vector<std::uint8_t>& buffer, archive_entry* e) {
  for (;;) {
    la_ssize_t n = archive_read_data(from, buffer.data(), buffer.size());
    if (n < 0) return archive_entry_is_encrypted(e) ? exitBadPassword : exitBadArchive;
    if (n == 0) return exitOk;
    if (archive_write_data(to, buffer.data(), static_cast<size_t>(n)) != n) return exitWriteFailed;
  }
}

int addMember(DosServices& dos, archive* w, const NewMember& m, std::vector<std::uint8_t>& buffer) {
  std::unique_ptr<DosFile> in;
  std::uint32_t size = 0;
  if (!isOk(dos.open(m.path, OpenMode{Access::Read, Share::DenyNone}, in)) ||
      !isOk(in->size(size))) {
    return exitNothingFound;
  }
  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                   archive_entry_free);
  archive_entry_set_pathname(e.get(), m.stored.c_str());
  archive_entry_set_filetype(e.get(), AE_IFREG);
  archive_entry_set_perm(e.get(), storedMode);
  archive_entry_set_size(e.get(), size);
  archive_entry_set_mtime(e.get(), timeFromDos(m.dosTime), 0);
  if (archive_write_header(w, e.get()) != ARCHIVE_OK) return exitWriteFailed;
  std::uint32_t left = size;
  while (left > 0) {
    std::size_t got = 0;
    std::span<std::uint8_t> chunk(buffer.data(), std::min<std::size_t>(buffer.size(), left));
    if (!isOk(in->read(chunk, got)) || got == 0) return exitBadArchive;
    if (archive_write_data(w, buffer.data(), got) != static_cast<la_ssize_t>(got)) {
      return exitWriteFailed;
    }
    left -= static_cast<std::uint32_t>(got);
  }
  return exitOk;
}

// Copies the old archive's members that are not being replaced. Each gets
// a header of its own with only its name, kind, size and time: what the
// reader made of a damaged header is never handed to the writer. An old
// member PKUNZIP would refuse is not carried into the new archive.
int copyOldMembers(DosServices& dos, std::string_view archivePath, const std::string& password,
                   const std::vector<NewMember>& members, archive* w,
                   std::vector<std::uint8_t>& buffer) {
  ZipReader old(dos);
  int rc = old.open(archivePath, password);
  if (rc == exitNoArchive) return exitOk;
  if (rc != exitOk) return rc;
  archive_entry* e = nullptr;
  while (old.next(e)) {
    const char* raw = archive_entry_pathname(e);
    std::string_view name = raw == nullptr ? std::string_view{} : std::string_view(raw);
    bool replaced = false;
    for (const NewMember& m : members) replaced = replaced || equalsNoCase(m.stored, baseName(name));
    if (replaced) continue;
    const Verdict v = judge(e);
    if (v == Verdict::Unsafe) return exitUnsafeEntry;
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> copy(archive_entry_new(),
                                                                       archive_entry_free);
    archive_entry_set_pathname(copy.get(), std::string(name).c_str());
    const bool file = v == Verdict::Extract;
    archive_entry_set_filetype(copy.get(), file ? AE_IFREG : AE_IFDIR);
    archive_entry_set_perm(copy.get(), file ? storedMode : directoryMode);
    if (file && archive_entry_size_is_set(e)) archive_entry_set_size(copy.get(), archive_entry_size(e));
    archive_entry_set_mtime(copy.get(), archive_entry_mtime(e), 0);
    if (archive_write_header(w, copy.get()) != ARCHIVE_OK) return exitWriteFailed;
    if (!file) continue;
    if (int c = copyData(old.get(), w, buffer, e); c != exitOk) return c;
  }
  return old.failed() ? exitBadArchive : exitOk;
}

std::vector<NewMember> collectFiles(DosServices& dos, std::span<const std::string> specs) {
  std::vector<NewMember> members;
  for (const std::string& spec : specs) {
    FindState st;
    if (!isOk(dos.findFirst(spec, 0, st))) continue;
    do {
      NewMember m{std::string(directoryPart(spec)) + st.current.name, st.current.name,
                  st.current.dosTime, st.current.size};
      bool duplicate = false;
      for (NewMember& have : members) {
        if (equalsNoCase(have.stored, m.stored)) {
          have = m;
          duplicate = true;
        }
      }
      if (!duplicate) members.push_back(std::move(m));
    } while (isOk(dos.findNext(st)));
  }
  return members;
}

// ---- our own writer, for a new archive without a password ----------------

// Deflates one member as a stream, in memory of a fixed size whatever the
// member's: ISA-L at its level 3 where this build has it (on mail text about
// nine times zlib's speed at level 6, for about an eighth more bytes; its
// level 2 is faster again but adds a further twentieth), else zlib at its
// default level, as libarchive packs.
class StreamDeflater {
 public:
  StreamDeflater() : out_(dataChunk) {}
  ~StreamDeflater() {
    if (zlibOpen_) deflateEnd(&z_);
  }
  StreamDeflater(const StreamDeflater&) = delete;
  StreamDeflater& operator=(const StreamDeflater&) = delete;

  bool begin() {
#ifdef QTOSS_HAVE_ISAL
    if (!isal_) {
      isal_ = std::make_unique<isal_zstream>();
      levelBuffer_.resize(ISAL_DEF_LVL3_DEFAULT);
    }
    isal_deflate_init(isal_.get());
    isal_->level = 3;
    isal_->level_buf = levelBuffer_.data();
    isal_->level_buf_size = static_cast<std::uint32_t>(levelBuffer_.size());
    isal_->gzip_flag = IGZIP_DEFLATE;
    isal_->flush = NO_FLUSH;
    return true;
#else
    if (zlibOpen_) return deflateReset(&z_) == Z_OK;
    zlibOpen_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                             Z_DEFAULT_STRATEGY) == Z_OK;
    return zlibOpen_;
#endif
  }

  // Deflates in (last: the member ends with it) and hands every packed
  // piece to put, which returns false to stop.
  template <typename Put>
  bool deflate(std::span<const std::uint8_t> in, bool last, Put&& put) {
#ifdef QTOSS_HAVE_ISAL
    isal_->next_in = const_cast<std::uint8_t*>(in.data());
    isal_->avail_in = static_cast<std::uint32_t>(in.size());
    isal_->end_of_stream = last ? 1 : 0;
    for (;;) {
      isal_->next_out = out_.data();
      isal_->avail_out = static_cast<std::uint32_t>(out_.size());
      if (isal_deflate(isal_.get()) != COMP_OK) return false;
      const std::size_t made = out_.size() - isal_->avail_out;
      if (made > 0 && !put(std::span<const std::uint8_t>(out_.data(), made))) return false;
      const bool ended = !last || isal_->internal_state.state == ZSTATE_END;
      if (isal_->avail_in == 0 && isal_->avail_out > 0 && ended) return true;
    }
#else
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    for (;;) {
      z_.next_out = out_.data();
      z_.avail_out = static_cast<uInt>(out_.size());
      const int rc = ::deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) return false;
      const std::size_t made = out_.size() - z_.avail_out;
      if (made > 0 && !put(std::span<const std::uint8_t>(out_.data(), made))) return false;
      if (z_.avail_out > 0 && (!last || rc == Z_STREAM_END)) return true;
    }
#endif
  }

 private:
  std::vector<std::uint8_t> out_;
#ifdef QTOSS_HAVE_ISAL
  std::unique_ptr<isal_zstream> isal_;
  std::vector<std::uint8_t> levelBuffer_;
#endif
  z_stream z_{};
  bool zlibOpen_ = false;
};

struct WrittenMember {
  std::string stored;
  std::uint32_t dosTime = 0;
  std::uint32_t crc = 0;
  std::uint32_t packedSize = 0;
  std::uint32_t size = 0;
  std::uint32_t localOffset = 0;
};

constexpr std::uint16_t versionNeeded = 20;                    // deflate
constexpr std::uint16_t versionMadeBy = 3 << 8 | versionNeeded;  // on Unix
constexpr std::uint32_t regularFileAttributes = (0100000u | storedMode) << 16;

// The fixed part of a member's local header or central entry, from the
// version needed on (the same 26 bytes in both).
void putEntryFields(ByteWriter& b, const WrittenMember& m) {
  b.le16(versionNeeded);
  b.le16(0);  // flags
  b.le16(deflatedMethod);
  b.le32(m.dosTime == 0 ? (1u << 5 | 1u) << 16 : m.dosTime);  // time, then date
  b.le32(m.crc);
  b.le32(m.packedSize);
  b.le32(m.size);
  b.le16(static_cast<std::uint16_t>(m.stored.size()));
  b.le16(0);  // extra field
}

// A new archive written member by member: each local header goes out with
// a zero CRC and sizes, and is filled in once its data is written (so no
// data descriptors, which some old readers do not take); then the central
// directory and the end record.
class FreshArchive {
 public:
  explicit FreshArchive(DosFile& out) : out_(out) {}

  int add(DosServices& dos, const NewMember& m, std::vector<std::uint8_t>& buffer) {
    std::unique_ptr<DosFile> in;
    WrittenMember w{m.stored, m.dosTime};
    std::uint64_t size = 0;
    if (!isOk(dos.open(m.path, OpenMode{Access::Read, Share::DenyNone}, in)) ||
        !isOk(in->sizeWide(size))) {
      return exitNothingFound;
    }
    // Grown since it was listed past what a member without Zip64 records
    // holds: stored whole or not at all.
    if (size >= zip64Marker) return exitTooLarge;
    w.size = static_cast<std::uint32_t>(size);
    w.localOffset = static_cast<std::uint32_t>(at_);
    header_.clear();
    ByteWriter local(header_);
    local.le32(0x04034b50);
    putEntryFields(local, w);  // CRC and sizes put in once known
    local.text(w.stored);
    if (!put(header_) || !deflater_.begin()) return exitWriteFailed;
    const std::uint64_t dataAt = at_;
    std::uint32_t crc = 0;
    std::uint32_t left = w.size;
    bool failed = false;
    auto putPacked = [&](std::span<const std::uint8_t> packed) {
      failed = !put(packed);
      return !failed;
    };
    do {
      std::size_t got = 0;
      std::span<std::uint8_t> chunk(buffer.data(), std::min<std::size_t>(buffer.size(), left));
      if (!chunk.empty() && (!isOk(in->read(chunk, got)) || got == 0)) return exitBadArchive;
      crc = crcOver(crc, chunk.data(), got);
      left -= static_cast<std::uint32_t>(got);
      if (!deflater_.deflate(chunk.first(got), left == 0, putPacked)) return exitWriteFailed;
    } while (left > 0);
    if (failed) return exitWriteFailed;
    if (at_ >= zip64Marker) return exitTooLarge;  // grown past its listed size since
    w.crc = crc;
    w.packedSize = static_cast<std::uint32_t>(at_ - dataAt);
    header_.clear();
    ByteWriter known(header_);
    known.le32(w.crc);
    known.le32(w.packedSize);
    known.le32(w.size);
    constexpr std::uint32_t crcField = 14;
    if (!isOk(out_.seek(w.localOffset + crcField)) || !isOk(out_.write(header_)) ||
        !isOk(out_.seek(static_cast<std::uint32_t>(at_)))) {
      return exitWriteFailed;
    }
    written_.push_back(std::move(w));
    return exitOk;
  }

  // The central directory and the end record.
  int finish() {
    const std::uint64_t dirAt = at_;
    header_.clear();
    ByteWriter out(header_);
    for (const WrittenMember& w : written_) {
      out.le32(0x02014b50);
      out.le16(versionMadeBy);
      putEntryFields(out, w);
      out.le16(0);  // comment
      out.le16(0);  // disk
      out.le16(0);  // internal attributes
      out.le32(regularFileAttributes);
      out.le32(w.localOffset);
      out.text(w.stored);
    }
    const auto dirSize = static_cast<std::uint32_t>(header_.size());
    out.le32(0x06054b50);
    out.le32(0);  // this disk, the directory's disk
    out.le16(static_cast<std::uint16_t>(written_.size()));
    out.le16(static_cast<std::uint16_t>(written_.size()));
    out.le32(dirSize);
    out.le32(static_cast<std::uint32_t>(dirAt));
    out.le16(0);  // comment
    return put(header_) ? exitOk : exitWriteFailed;
  }

 private:
  bool put(std::span<const std::uint8_t> bytes) {
    at_ += bytes.size();
    return isOk(out_.write(bytes));
  }

  DosFile& out_;
  std::uint64_t at_ = 0;
  StreamDeflater deflater_;
  Bytes header_;
  std::vector<WrittenMember> written_;
};

// Whether our own writer makes the archive: a new one, without a password,
// of members whose sizes (as listed) keep every offset well inside 32 bits
// (no Zip64 records are written; a file that grows past its listed size
// is read only that far) and few enough for the end record.
bool writtenByUs(DosServices& dos, std::string_view archivePath, const AddOptions& options,
                 const std::vector<NewMember>& members) {
  constexpr std::uint64_t roomFor = 0xF0000000;
  if (!options.password.empty() || members.size() >= 0xFFFF) return false;
  std::unique_ptr<DosFile> old;
  const DosCode c = dos.open(archivePath, OpenMode{Access::Read, Share::DenyNone}, old);
  if (c != DosCode::FileNotFound && c != DosCode::PathNotFound) return false;
  std::uint64_t total = 0;
  for (const NewMember& m : members) {
    total += m.foundSize + m.foundSize / 64 + 1024;  // more than stored blocks add, and the headers
  }
  return total < roomFor;
}

int writeFreshArchive(DosServices& dos, const std::vector<NewMember>& members, DosFile& out) {
  FreshArchive archive(out);
  std::vector<std::uint8_t> buffer(dataChunk);
  for (const NewMember& m : members) {
    if (int rc = archive.add(dos, m, buffer); rc != exitOk) return rc;
  }
  return archive.finish();
}

int writeArchive(DosServices& dos, std::string_view archivePath, const AddOptions& options,
                 const std::vector<NewMember>& members, DosFile& out) {
  if (writtenByUs(dos, archivePath, options, members)) return writeFreshArchive(dos, members, out);
  Sink sink{&out};
  std::unique_ptr<archive, decltype(&archive_write_free)> w(archive_write_new(),
                                                            archive_write_free);
  archive_write_set_format_zip(w.get());
  archive_write_zip_set_compression_deflate(w.get());
  archive_write_set_bytes_per_block(w.get(), 0);
  if (!options.password.empty()) {
    if (archive_write_set_options(w.get(), "zip:encryption=zipcrypt") != ARCHIVE_OK ||
        archive_write_set_passphrase(w.get(), options.password.c_str()) != ARCHIVE_OK) {
      return exitBadArguments;
    }
  }
  if (archive_write_open2(w.get(), &sink, nullptr, writeSink, nullptr, nullptr) != ARCHIVE_OK) {
    return exitWriteFailed;
  }
  std::vector<std::uint8_t> buffer(ioChunk);
  int rc = copyOldMembers(dos, archivePath, options.password, members, w.get(), buffer);
  for (std::size_t i = 0; rc == exitOk && i < members.size(); ++i) {
    rc = addMember(dos, w.get(), members[i], buffer);
  }
  if (archive_write_close(w.get()) != ARCHIVE_OK && rc == exitOk) rc = exitWriteFailed;
  if (sink.failed && rc == exitOk) rc = exitWriteFailed;
  return rc;
}

std::string stripQuotes(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return std::string(s);
}

bool isDirectory(DosServices& dos, std::string_view path) {
  std::uint8_t a = 0;
  return isOk(dos.fileAttributes(path, a)) && (a & attr::directory) != 0;
}

}  // namespace

std::string_view deflaterName() {
#ifdef QTOSS_HAVE_ISAL
  return "ISA-L level 3";
#else
  return "zlib level 6";
#endif
}

std::string_view fastestInflaterName() {
#ifdef QTOSS_HAVE_ISAL
  return "ISA-L";
#else
  return "zlib";
#endif
}

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  // A name part ending in "*" with no extension given takes any extension.
  if (pattern.find('.') == std::string_view::npos && !pattern.empty() && pattern.back() == '*') {
    return dospath::matchesWildcard(std::string(pattern) + ".*", name);
  }
  return dospath::matchesWildcard(pattern, name);
}

std::optional<ZipTool> builtinZipTool(std::string_view program) {
  std::string_view base = baseName(program);
  if (base.size() > 4) {
    std::string_view ext = base.substr(base.size() - 4);
    if (equalsNoCase(ext, ".EXE") || equalsNoCase(ext, ".COM")) base.remove_suffix(4);
  }
  if (equalsNoCase(base, "PKZIP")) return ZipTool::Pkzip;
  if (equalsNoCase(base, "PKUNZIP")) return ZipTool::Pkunzip;
  return std::nullopt;
}

bool hasPassword(std::span<const std::string> args) {
  for (const std::string& a : args) {
    if (a.size() > 2 && a[0] == '-' && (a[1] == 's' || a[1] == 'S')) return true;
  }
  return false;
}

namespace {

// The plan of one extraction: the members it writes (upper-cased base name
// -> member name) and how much may be written, or the status that refuses it.
struct Plan {
  std::map<std::string, std::string> members;
  std::uint64_t allowed = 0;
  std::string limitText;
};

int planExtraction(DosServices& dos, std::string_view archivePath, const std::string& dir,
                   const ExtractOptions& options, const std::vector<CentralEntry>& central,
                   Plan& plan, std::string* problem) {
  auto refuse = [problem](int status, std::string text) {
    if (problem != nullptr) *problem = std::move(text);
    return status;
  };
  // How much may be written: the limit, and never more than the disk holds.
  plan.allowed = options.limits.maxBytes;
  plan.limitText = "the limit of " + sizeText(plan.allowed);
  std::uint64_t free = 0;
  if (isOk(dos.freeSpace(dir.empty() ? std::string(".") : dir, free)) && free < plan.allowed) {
    plan.allowed = free;
    plan.limitText = "the " + sizeText(free) + " free on the target's disk";
  }
  const std::set<std::string> strong = strongEncryptedMembers(central);

  // Every entry is judged before anything is written.
  std::uint64_t declared = 0;
  ZipReader r(dos);
  if (int rc = r.open(archivePath, options.password); rc != exitOk) {
    return refuse(rc, rc == exitNoArchive ? "archive not found" : "damaged archive");
  }
  std::size_t entries = 0;
  archive_entry* e = nullptr;
  while (r.next(e)) {
    if (++entries > options.limits.maxMembers) {
      return refuse(exitTooManyMembers,
                    "more than " + std::to_string(options.limits.maxMembers) + " members");
    }
    const std::string name = entryName(e);
    Verdict v = judge(e);
    if (v == Verdict::Unsafe) return refuse(exitUnsafeEntry, "unsafe member " + shownName(name));
    if (v != Verdict::Extract) continue;
    const std::string base(baseName(name));
    if (!wanted(options, base)) continue;
    if (strong.contains(name)) {
      return refuse(exitUnsupportedEncryption,
                    "member " + shownName(name) +
                        " is AES-encrypted; only traditional ZIP encryption (zip -P) opens");
    }
    auto [have, added] = plan.members.emplace(upperText(base), name);
    if (!added) {
      const std::string other(baseName(have->second));
      return refuse(exitNameClash,
                    other == base ? "members " + shownName(have->second) + " and " +
                                        shownName(name) + " unpack to one file"
                                  : "members " + shownName(other) + " and " + shownName(base) +
                                        " differ only in case");
    }
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0) {
      declared += static_cast<std::uint64_t>(archive_entry_size(e));
    }
  }
  if (r.failed()) return refuse(exitBadArchive, "damaged archive");
  if (plan.members.empty()) {
    return options.patterns.empty() ? exitOk : refuse(exitNothingFound, "no member matched");
  }
  if (declared > plan.allowed) {
    return refuse(exitTooLarge, "members unpack to " + sizeText(declared) + ", more than " +
                                    plan.limitText);
  }
  return exitOk;
}

}  // namespace

int listZip(DosServices& dos, std::string_view archivePath, std::string_view targetDir,
            const ExtractOptions& options, std::vector<std::string>& names,
            std::string* problem) {
  names.clear();
  Plan plan;
  const int rc = planExtraction(dos, archivePath, withSeparator(targetDir), options,
                                readCentralDirectory(dos, archivePath), plan, problem);
  if (rc != exitOk) return rc;
  for (const auto& [upper, member] : plan.members) names.emplace_back(baseName(member));
  return exitOk;
}

int extractZip(DosServices& dos, std::string_view archivePath, std::string_view targetDir,
               const ExtractOptions& options, std::string* problem) {
  auto refuse = [problem](int status, std::string text) {
    if (problem != nullptr) *problem = std::move(text);
    return status;
  };
  const std::string dir = withSeparator(targetDir);
  Plan plan;
  const std::vector<CentralEntry> central = readCentralDirectory(dos, archivePath);
  if (int rc = planExtraction(dos, archivePath, dir, options, central, plan, problem);
      rc != exitOk) {
    return rc;
  }
  if (plan.members.empty()) return exitOk;

  Extraction out(dos, dir, plan.allowed, plan.limitText);
  ZipReader r(dos);
  if (int rc = r.open(archivePath, options.password); rc != exitOk) {
    return refuse(rc, "damaged archive");
  }
  // Our own reader's handle on the archive, beside libarchive's.
  const DirectMembers direct(central);
  struct {
    std::unique_ptr<DosFile> handle;
    DosFile* file = nullptr;
    std::uint32_t size = 0;
  } packed;
  if (isOk(dos.open(archivePath, OpenMode{Access::Read, Share::DenyNone}, packed.handle)) &&
      isOk(packed.handle->size(packed.size))) {
    packed.file = packed.handle.get();
  }
  archive_entry* e = nullptr;
  while (r.next(e)) {
    if (judge(e) != Verdict::Extract) continue;
    const std::string base(baseName(entryName(e)));
    if (!wanted(options, base)) continue;
    if (!options.overwrite && out.exists(base)) continue;
    int rc = exitOk;
    if (const CentralEntry* c = direct.find(entryName(e)); c != nullptr && packed.file != nullptr) {
      DirectData data(*packed.file, packed.size, *c, options.password, options.inflater);
      rc = out.write(data, base, problem);
    } else {
      ArchiveData data(r.get(), e);
      rc = out.write(data, base, problem);
    }
    if (rc != exitOk) return rc;
  }
  if (r.failed()) return refuse(exitBadArchive, "damaged archive");
  out.keep();
  return exitOk;
}

int readZipMember(DosServices& dos, std::string_view archivePath, std::string_view targetDir,
                  std::string_view name,
                  const std::function<bool(std::span<const std::uint8_t>)>& sink,
                  std::string* problem, MemberRead* read) {
  auto refuse = [problem](int status, std::string text) {
    if (problem != nullptr) *problem = std::move(text);
    return status;
  };
  ExtractOptions options;
  options.patterns = {std::string(name)};
  Plan plan;
  const std::vector<CentralEntry> central = readCentralDirectory(dos, archivePath);
  if (int rc = planExtraction(dos, archivePath, withSeparator(targetDir), options, central, plan,
                              problem);
      rc != exitOk) {
    return rc;
  }
  const auto planned = plan.members.find(upperText(name));
  if (planned == plan.members.end()) return refuse(exitNothingFound, "no member matched");
  ZipReader r(dos);
  if (int rc = r.open(archivePath, options.password); rc != exitOk) {
    return refuse(rc, "damaged archive");
  }
  const DirectMembers direct(central);
  std::unique_ptr<DosFile> packed;
  std::uint32_t packedSize = 0;
  if (!isOk(dos.open(archivePath, OpenMode{Access::Read, Share::DenyNone}, packed)) ||
      !isOk(packed->size(packedSize))) {
    packed.reset();
  }
  archive_entry* e = nullptr;
  while (r.next(e)) {
    if (judge(e) != Verdict::Extract || entryName(e) != planned->second) continue;
    // Our own reader ends only on data of the entry's size and CRC; what
    // libarchive reads is measured here.
    std::unique_ptr<MemberData> data;
    const CentralEntry* c = packed ? direct.find(entryName(e)) : nullptr;
    if (c != nullptr) {
      data = std::make_unique<DirectData>(*packed, packedSize, *c, options.password,
                                          Inflater::Fastest);
    } else {
      data = std::make_unique<ArchiveData>(r.get(), e);
    }
    std::vector<std::uint8_t> buffer(dataChunk);
    MemberRead got;
    for (;;) {
      const std::ptrdiff_t n = data->read(buffer);
      if (n < 0) return refuse(exitBadArchive, "member " + shownName(planned->second) +
                                                   " cannot be read whole");
      if (n == 0) break;
      const std::span<const std::uint8_t> run(buffer.data(), static_cast<std::size_t>(n));
      got.size += run.size();
      if (c == nullptr) got.crc = crcOver(got.crc, run.data(), run.size());
      if (!sink(run)) return exitBadArchive;
    }
    if (c != nullptr) got.crc = c->crc;
    if (read != nullptr) *read = got;
    return exitOk;
  }
  return refuse(exitBadArchive, "damaged archive");
}

int addToZip(DosServices& dos, std::string_view archivePath, std::span<const std::string> fileSpecs,
             const AddOptions& options) {
  const std::vector<NewMember> members = collectFiles(dos, fileSpecs);
  if (members.empty()) return exitNothingFound;

  std::string tempName;
  std::unique_ptr<DosFile> out;
  if (!isOk(dos.createUnique(uniqueDir(directoryPart(archivePath)), tempName, out))) {
    return exitWriteFailed;
  }
  int rc = writeArchive(dos, archivePath, options, members, *out);
  if (rc == exitOk && (!isOk(out->sync()) || !isOk(out->close()))) rc = exitWriteFailed;
  out.reset();
  if (rc == exitOk && !isOk(dos.rename(tempName, archivePath))) rc = exitWriteFailed;
  if (rc != exitOk) (void)dos.remove(tempName);
  return rc;
}

namespace {

std::string describe(int status) {
  switch (status) {
    case exitUnsafeEntry: return "unsafe member";
    case exitBadArchive: return "damaged archive";
    case exitNoArchive: return "archive not found";
    case exitNothingFound: return "no file or member matched";
    case exitWriteFailed: return "a file could not be written";
    case exitBadArguments: return "unknown switch or missing name";
    case exitBadPassword: return "wrong or no password";
    case exitTooLarge: return "more bytes than allowed";
    case exitTooManyMembers: return "too many members";
    case exitNameClash: return "two members unpack to one file";
    case exitDiskFull: return "disk full";
    case exitUnsupportedEncryption: return "AES-encrypted member";
    default: return "failed with status " + std::to_string(status);
  }
}

int runTool(DosServices& dos, ZipTool tool, std::span<const std::string> args,
            const UnpackLimits& limits, std::string* problem) {
  bool overwrite = false;
  std::string password;
  std::size_t i = 0;
  for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
    std::string_view sw = std::string_view(args[i]).substr(1);
    if (upperChar(sw.front()) == 'S') {
      password = stripQuotes(sw.substr(1));
      if (password.empty()) return exitBadArguments;
      continue;
    }
    if (tool == ZipTool::Pkzip) {
      // -a adds (the only action); -e<level> picks a compression level.
      const bool add = sw.size() == 1 && upperChar(sw[0]) == 'A';
      const bool level = upperChar(sw[0]) == 'E' && sw.size() <= 2;
      if (!add && !level) return exitBadArguments;
      continue;
    }
    for (char c : sw) {
      if (upperChar(c) == 'O') {
        overwrite = true;
      } else if (upperChar(c) != 'E') {
        return exitBadArguments;
      }
    }
  }
  if (i == args.size()) return exitBadArguments;
  const std::string& archivePath = args[i++];
  std::span<const std::string> rest = args.subspan(i);

  if (tool == ZipTool::Pkzip) return addToZip(dos, archivePath, rest, AddOptions{password});

  std::string target;
  if (!rest.empty()) {
    const std::string& t = rest.front();
    const bool isTarget = isSeparator(t.back()) || (t.size() == 2 && t[1] == ':') ||
                          isDirectory(dos, t);
    if (isTarget) {
      target = t;
      rest = rest.subspan(1);
    }
  }
  ExtractOptions options{overwrite, password, std::vector<std::string>(rest.begin(), rest.end()),
                         limits};
  return extractZip(dos, archivePath, target, options, problem);
}

}  // namespace

int runBuiltinZip(DosServices& dos, ZipTool tool, std::span<const std::string> args,
                  const UnpackLimits& limits, std::string* problem) {
  std::string text;
  const int status = runTool(dos, tool, args, limits, &text);
  if (problem != nullptr) {
    *problem = status == exitOk ? std::string() : text.empty() ? describe(status) : text;
  }
  return status;
}

}  // namespace qtoss::zip
