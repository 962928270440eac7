/*
 * Turns the text of a CONTROL.DAT into a list of conferences. readControlDat loads the whole file
 * and hands it to parseControlDat, which cuts it at the first Ctrl-Z and then takes line after
 * line off the front of one string_view. Text that ends early is no error: the parser returns what
 * it has so far.
 */
#include "tosser/qwk/control_dat.h"

#include <memory>

#include "platform/bytes.h"

namespace qtoss {

namespace {

constexpr std::size_t hubLines = 10;
constexpr char ctrlZ = '\x1A';

// Splits off the next line (CR LF or LF); false at the end of the text.
bool nextLine(std::string_view& text, std::string_view& line) {
  // Only used-up text ends the reading; an empty line still counts as a line.
  if (text.empty()) return false;
  const auto nl = text.find('\n');
  line = text.substr(0, nl);
  text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

// The first run of digits on the line; 0 when there is none.
std::uint32_t firstInteger(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] < '0' || line[i] > '9')) ++i;
  std::uint32_t value = 0;
  for (std::size_t digits = 0; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    // Nine digits give at most 999,999,999, which fits 32 bits; further digits are dropped, so
    // 12345678901 reads as 123456789.
    if (++digits > 9) break;  // beyond any count or number the file can mean
    value = value * 10 + static_cast<std::uint32_t>(line[i] - '0');
  }
  return value;
}

}  // namespace

ControlDat parseControlDat(std::string_view text) {
  ControlDat out;
  if (const auto z = text.find(ctrlZ); z != std::string_view::npos) text = text.substr(0, z);
  std::string_view line;
  for (std::size_t i = 0; i < hubLines; ++i) {
    if (!nextLine(text, line)) return out;
  }
  if (!nextLine(text, line)) return out;
  out.announced = firstInteger(line) + 1;
  // The announced count comes from the file, so the fixed maximum also bounds the list.
  while (out.conferences.size() < out.announced &&
         out.conferences.size() < controlMaxConferences) {
    std::string_view numberLine, nameLine;
    // A number whose name line is missing is dropped.
    if (!nextLine(text, numberLine) || !nextLine(text, nameLine)) break;
    ControlConference c;
    c.number = static_cast<std::uint16_t>(firstInteger(numberLine));
    c.name = std::string(nameLine.substr(0, controlNameMax));
    out.conferences.push_back(std::move(c));
  }
  return out;
}

DosCode readControlDat(DosServices& dos, std::string_view path, ControlDat& out) {
  std::unique_ptr<DosFile> f;
  if (DosCode rc = dos.open(path, OpenMode{Access::Read, Share::DenyNone}, f); !isOk(rc)) {
    return rc;
  }
  std::uint32_t size = 0;
  if (DosCode rc = f->size(size); !isOk(rc)) return rc;
  Bytes data(size);
  std::size_t got = 0;
  if (DosCode rc = f->read(data, got); !isOk(rc)) return rc;
  // Cuts off what the read did not fill, so no zero bytes are parsed as text.
  data.resize(got);
  out = parseControlDat(asText(data));
  return f->close();
}

}  // namespace qtoss
