// Opens and reads a Squish base made of fuzzer bytes, over the in-memory
// DOS: every operation must return codes, never read outside its buffers,
// and end; the check and the repair too. Input: a 16-bit length, that many
// bytes of .sqi, then .sqd.
#include <cstddef>
#include <cstdint>
#include <string>

#include "msgbase/squish/squish_base.h"
#include "msgbase/squish/squish_check.h"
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
  if (size < 2) return 0;
  const std::size_t sqiLen = data[0] | (std::size_t{data[1]} << 8);
  data += 2;
  size -= 2;
  const std::string sqi = take(data, size, sqiLen);
  const std::string sqd = take(data, size, size);

  MemoryDos dos;
  SharedFiles files(dos);
  files.setLockRetryDelay(0);
  const std::string path = "C:\\F\\BASE";
  dos.putFile(path + ".sqd", sqd);
  dos.putFile(path + ".sqi", sqi);
  dos.putFile(path + ".sql", sqi);

  (void)squish::checkBase(files, path);
  squish::SquishBase base(files);
  base.setBasePath(path);
  if (isOk(base.openBase())) {
    int messages = 0;
    for (base.seekFirst(0); base.seekFound() && messages < 64; base.seekNext(), ++messages) {
      base.readHeader();
      (void)base.getFrom();
      (void)base.getDate();
      (void)base.getTime();
      base.startText();
      for (int lines = 0; !base.endOfText() && lines < 400; ++lines) (void)base.readLine(79);
    }
    base.seekYoursFirst("all", "sysop");
    (void)base.getLastRead(1);
    base.seekFirst(1);
    if (base.seekFound()) {
      base.readHeader();
      base.setSent(true);
      base.rewriteHeader();
      base.deleteMessage();
    }
    base.startNewMessage();
    base.setTo("All");
    base.writeLine("text");
    (void)base.writeMessage();
    (void)base.closeBase();
  }
  (void)squish::repairBase(files, path);
  (void)squish::checkBase(files, path);
  return 0;
}
