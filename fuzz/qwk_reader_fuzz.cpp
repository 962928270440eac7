// MESSAGES.DAT and HEADERS.DAT bytes in, messages out: the reader must neither
// fail nor loop on any input, hand out no piece longer than 255 characters,
// never hand out more text than the file holds, and keep no HEADERS.DAT value
// past its limit. The input is MESSAGES.DAT, then, after the separator
// "=HEADERS.DAT=", the packet's HEADERS.DAT (none without the separator).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/memory_dos.h"
#include "tosser/qwk/qwk_message_file.h"
#include "tosser/qwk/qwke_lines.h"

namespace {

constexpr std::string_view separator = "=HEADERS.DAT=";

void checkSection(const qtoss::qwk::ExtraHeader* h) {
  if (h == nullptr) return;
  for (const std::string* v : {&h->to, &h->sender, &h->subject, &h->messageId, &h->inReplyTo}) {
    if (v->size() > qtoss::qwk::maxHeadersValue) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find(separator);
  const std::string_view messagesDat = input.substr(0, cut);
  qtoss::MemoryDos dos;
  dos.putFile("C:\\WORK\\MESSAGES.DAT", messagesDat);
  if (cut != std::string_view::npos) {
    dos.putFile("C:\\WORK\\HEADERS.DAT", input.substr(cut + separator.size()));
  }
  qtoss::QwkMessageFile reader(dos);
  if (reader.openPacket("C:\\WORK") != qtoss::DosCode::Ok) std::abort();
  if (reader.readHeadersDat("C:\\WORK") != qtoss::DosCode::Ok) std::abort();
  reader.startMessages();
  if (reader.readQwkHeader() != qtoss::DosCode::Ok) std::abort();

  const std::size_t datSize = messagesDat.size();
  std::size_t messages = 0;
  std::size_t textOut = 0;
  const std::size_t blocks = datSize / 128 + 1;
  while (!reader.atEnd()) {
    if (++messages > blocks) std::abort();  // every message uses a block of its own
    checkSection(reader.extraHeader());
    if (reader.headersRefused() && reader.extraHeader() != nullptr) std::abort();
    if (reader.startQwkText() != qtoss::DosCode::Ok) std::abort();
    std::size_t lines = 0;
    while (!reader.endOfMessage()) {
      qtoss::QwkLine line;
      if (reader.readQwkLine(line) != qtoss::DosCode::Ok) std::abort();
      if (line.text.size() > qtoss::qwk::maxLine) std::abort();
      (void)qtoss::qwk::parseTopKludge(line.text);
      (void)qtoss::qwk::parseLongFieldLine(line.text);
      textOut += line.text.size();
      if (++lines > datSize + 1) std::abort();  // each line consumes at least one byte
    }
    if (textOut > datSize) std::abort();
    (void)reader.keyCrc();
    reader.nextMessage();
    if (reader.readQwkHeader() != qtoss::DosCode::Ok) std::abort();
  }
  if (reader.closePacket() != qtoss::DosCode::Ok) std::abort();
  return 0;
}
