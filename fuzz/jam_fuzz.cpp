// Opens and reads a JAM base made of fuzzer bytes, over the in-memory DOS:
// every operation must return codes, never read outside its buffers, and
// end. Input: two 16-bit lengths (index, text), the index bytes, the text
// bytes, then the header file after its first 24 bytes (so a valid
// signature comes for free and the fuzzer still reaches the counters).
#include <cstddef>
#include <cstdint>
#include <string>

#include "msgbase/jam/jam_base.h"
#include "msgbase/jam/jam_check.h"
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
  if (size < 4) return 0;
  const std::size_t jdxLen = data[0] | (std::size_t{data[1]} << 8);
  const std::size_t jdtLen = data[2] | (std::size_t{data[3]} << 8);
  data += 4;
  size -= 4;
  const std::string jdx = take(data, size, jdxLen);
  const std::string jdt = take(data, size, jdtLen);
  std::string jhr("JAM\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\xff\x01\0\0\0", 24);
  jhr += take(data, size, size);

  MemoryDos dos;
  SharedFiles files(dos);
  files.setLockRetryDelay(0);
  const std::string path = "C:\\F\\BASE";
  dos.putFile(path + ".jhr", jhr);
  dos.putFile(path + ".jdx", jdx);
  dos.putFile(path + ".jdt", jdt);
  dos.putFile(path + ".jlr", jdx);

  (void)jam::checkBase(files, path);
  jam::JamBase base(files);
  base.setBasePath(path);
  if (!isOk(base.openBase())) return 0;
  int messages = 0;
  for (base.seekFirst(0); base.seekFound() && messages < 64; base.seekNext(), ++messages) {
    base.readHeader();
    (void)base.getFrom();
    (void)base.getSubject();
    base.startText();
    for (int lines = 0; !base.endOfText() && lines < 400; ++lines) (void)base.readLine(79);
  }
  base.seekFirst(base.getHighMsgNum());
  base.seekPrior();
  base.seekYoursFirst("all", "sysop");
  (void)base.getLastRead(1);
  base.seekFirst(1);
  if (base.seekFound()) {
    base.readHeader();
    base.deleteMessage();
  }
  base.startNewMessage();
  base.setTo("All");
  base.writeLine("text");
  (void)base.writeMessage();
  (void)base.closeBase();
  return 0;
}
