/*
 * Reads a file into memory in blocks and splits text into lines. The two steps are separate, so
 * binary files can use the read alone. When a read fails, the bytes got so far stay in the output,
 * so callers must look at the code first.
 */
#include "tosser/text_file.h"

#include <array>
#include <memory>

namespace qtoss {

DosCode readWholeFile(DosServices& dos, std::string_view path, Bytes& out) {
  out.clear();
  std::unique_ptr<DosFile> f;
  DosCode rc = dos.open(path, OpenMode{Access::Read, Share::DenyNone}, f);
  if (!isOk(rc)) return rc;
  std::array<std::uint8_t, 16384> buf{};
  for (;;) {
    std::size_t got = 0;
    rc = f->read(buf, got);
    if (!isOk(rc)) return rc;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
    // A block that is not full marks the end; a file of exactly 16384 bytes takes a second read
    // that gets 0.
    if (got < buf.size()) break;
  }
  return f->close();
}

std::vector<std::string> textLines(std::string_view text, std::size_t maxLength) {
  constexpr char ctrlZ = '\x1A';
  if (auto eof = text.find(ctrlZ); eof != std::string_view::npos) text = text.substr(0, eof);
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // Without a further LF, end is npos and substr takes all the rest. "a\nb" gives two lines, and
    // "a\n" only one.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line.substr(0, maxLength));
  }
  return lines;
}

}  // namespace qtoss
