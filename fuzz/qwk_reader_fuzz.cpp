// MESSAGES.DAT bytes in, messages out: the reader must neither fail nor
// loop on any input, hand out no piece longer than 255 characters, and never
// hand out more text than the file holds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/memory_dos.h"
#include "tosser/qwk/qwk_message_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qtoss::MemoryDos dos;
  dos.putFile("C:\\WORK\\MESSAGES.DAT",
              std::string(reinterpret_cast<const char*>(data), size));
  qtoss::QwkMessageFile reader(dos);
  if (reader.openPacket("C:\\WORK") != qtoss::DosCode::Ok) std::abort();
  reader.startMessages();
  if (reader.readQwkHeader() != qtoss::DosCode::Ok) std::abort();

  std::size_t messages = 0;
  std::size_t textOut = 0;
  const std::size_t blocks = size / 128 + 1;
  while (!reader.atEnd()) {
    if (++messages > blocks) std::abort();  // every message uses a block of its own
    if (reader.startQwkText() != qtoss::DosCode::Ok) std::abort();
    std::size_t lines = 0;
    while (!reader.endOfMessage()) {
      qtoss::QwkLine line;
      if (reader.readQwkLine(line) != qtoss::DosCode::Ok) std::abort();
      if (line.text.size() > qtoss::qwk::maxLine) std::abort();
      textOut += line.text.size();
      if (++lines > size + 1) std::abort();  // each line consumes at least one byte
    }
    if (textOut > size) std::abort();
    (void)reader.keyCrc();
    reader.nextMessage();
    if (reader.readQwkHeader() != qtoss::DosCode::Ok) std::abort();
  }
  if (reader.closePacket() != qtoss::DosCode::Ok) std::abort();
  return 0;
}
