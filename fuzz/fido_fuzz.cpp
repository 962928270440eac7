// Opens and reads a Fido *.MSG directory whose message files are fuzzer
// bytes, over the in-memory DOS: every operation must return codes, never
// read outside its buffers, and end. Input: message files one after another,
// each a 16-bit length and that many bytes (1.msg, 2.msg ...); the rest is
// the last-read file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "msgbase/fido/fido_base.h"
#include "msgbase/fido/fido_check.h"
#include "platform/memory_dos.h"

namespace {

std::string take(const std::uint8_t*& data, std::size_t& size, std::size_t n) {
  n = n < size ? n : size;
  std::string s(reinterpret_cast<const char*>(data), n);
  data += n;
  size -= n;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qtoss;
  MemoryDos dos;
  SharedFiles files(dos);
  const std::string dir = "C:\\NET";
  (void)dos.makeDir(dir);
  int n = 0;
  while (size >= 2 && n < 16) {
    const std::size_t len = data[0] | (std::size_t{data[1]} << 8);
    data += 2;
    size -= 2;
    dos.putFile(dir + "\\" + std::to_string(++n) + ".msg", take(data, size, len));
  }
  dos.putFile(dir + "\\lastread", take(data, size, size));

  (void)fido::checkBase(files, dir);
  fido::FidoMsgBase base(files);
  base.setBasePath(dir);
  if (!isOk(base.openBase())) return 0;
  for (base.seekFirst(1); base.seekFound(); base.seekNext()) {
    base.readHeader();
    (void)base.getFrom();
    (void)base.getSubject();
    FidoAddress a;
    base.getOrigAddress(a);
    base.startText();
    for (int lines = 0; !base.endOfText() && lines < 2000; ++lines) (void)base.readLine(79);
    base.startText();
    while (!base.endOfText()) (void)base.readChar();
  }
  base.seekYoursFirst("all", "sysop");
  (void)base.getLastRead(3);
  base.seekFirst(1);
  if (base.seekFound()) {
    base.readHeader();
    base.setSent(true);
    base.deleteMessage();
  }
  base.setMailType(MailType::Net);
  base.startNewMessage();
  base.setOrigAddress({2, 280, 1, 5});
  base.setDestAddress({1, 100, 2, 3});
  base.setTo("All");
  base.writeLine("text");
  (void)base.writeMessage();
  return 0;
}
