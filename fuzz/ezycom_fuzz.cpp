// Opens and reads an Ezycom board made of fuzzer bytes, over the in-memory
// DOS: every operation must return codes, never read outside its buffers,
// and end. Input: the header file's length as a 16-bit word, the header
// file, the text file's length as a 16-bit word, the text file, then the
// fast index. The export flags and message counts are zero-filled.
#include <cstddef>
#include <cstdint>
#include <string>

#include "msgbase/ezycom/ezy_base.h"
#include "msgbase/ezycom/ezy_check.h"
#include "platform/memory_dos.h"

namespace {

std::string take(const std::uint8_t*& data, std::size_t& size, std::size_t n) {
  n = n < size ? n : size;
  std::string s(reinterpret_cast<const char*>(data), n);
  data += n;
  size -= n;
  return s;
}

std::size_t length(const std::uint8_t*& data, std::size_t& size) {
  const std::string two = take(data, size, 2);
  if (two.size() < 2) return 0;
  return static_cast<std::uint8_t>(two[0]) | (std::size_t{static_cast<std::uint8_t>(two[1])} << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qtoss;
  const std::string headers = take(data, size, length(data, size));
  const std::string texts = take(data, size, length(data, size));
  const std::string fast = take(data, size, size);

  MemoryDos dos;
  SharedFiles files(dos);
  files.setLockRetryDelay(0);
  const std::string location = "0003C:\\EZY\\";
  const ezy::BoardPaths paths = ezy::boardPaths(location);
  (void)dos.makeDir("C:\\EZY");
  (void)dos.makeDir(paths.areaDir);
  dos.putFile(paths.headerFile, headers);
  dos.putFile(paths.textFile, texts);
  dos.putFile(paths.fastIndex, fast);
  dos.putFile(paths.exportFlags, std::string(ezy::exportFlagsSize, '\0'));
  dos.putFile(paths.counts, std::string(ezy::countsSize, '\0'));

  (void)ezy::checkBase(files, location);
  ezy::EzyBase base(files);
  base.setBasePath(location);
  if (!isOk(base.openBase())) return 0;
  base.setMailType(MailType::Echo);
  int messages = 0;
  for (base.seekFirst(1); base.seekFound() && messages < 64; base.seekNext(), ++messages) {
    base.readHeader();
    (void)base.getFrom();
    (void)base.getSubject();
    (void)base.getDate();
    (void)base.getTime();
    (void)base.isEchoPending();
    base.startText();
    for (int lines = 0; !base.endOfText() && lines < 400; ++lines) (void)base.readLine(79);
  }
  (void)base.getHighActiveMsgNum();
  base.seekYoursFirst("all", "sysop");
  for (int found = 0; base.yoursFound() && found < 64; ++found) base.seekYoursNext();
  base.setLastReadFile("C:\\EZY", 64);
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
  return 0;
}
