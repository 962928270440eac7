// Opens and reads a Hudson base made of fuzzer bytes, over the in-memory
// DOS: every operation must return codes, never read outside its buffers,
// and end; the check and the repair too. Input: four 16-bit lengths, then
// that many bytes of msginfo.bbs, msgidx.bbs, msgtoidx.bbs and msghdr.bbs,
// then msgtxt.bbs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_check.h"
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
  if (size < 8) return 0;
  std::size_t lengths[4];
  for (std::size_t& n : lengths) {
    n = data[0] | (std::size_t{data[1]} << 8);
    data += 2;
    size -= 2;
  }
  MemoryDos dos;
  SharedFiles files(dos);
  files.setLockRetryDelay(0);
  const std::string dir = "C:\\H\\";
  const char* names[] = {hudson::msgInfoName, hudson::idxName, hudson::toIdxName,
                         hudson::hdrName};
  for (int i = 0; i < 4; ++i) dos.putFile(dir + names[i], take(data, size, lengths[i]));
  dos.putFile(dir + hudson::txtName, take(data, size, size));

  const std::string location = "001" + dir;
  (void)hudson::checkBase(files, location);
  for (const char* board : {"001", "002"}) {
    hudson::HudsonBase base(files);
    base.setBasePath(board + dir);
    if (!isOk(base.openBase())) continue;
    base.setMailType(MailType::Echo);
    int messages = 0;
    for (base.seekFirst(0); base.seekFound() && messages < 16; base.seekNext(), ++messages) {
      base.readHeader();
      (void)base.getFrom();
      (void)base.getDate();
      base.startText();
      for (int lines = 0; !base.endOfText() && lines < 200; ++lines) (void)base.readLine(79);
    }
    for (base.seekPrior(); base.seekFound() && messages < 32; base.seekPrior(), ++messages) {
      base.readHeader();
    }
    base.seekYoursFirst("all", "sysop");
    (void)base.getHighActiveMsgNum();
    (void)base.countMessages();
    base.setLastRead(3, 9);
    (void)base.getLastRead(3);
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
  (void)hudson::repairBase(files, location);
  (void)hudson::checkBase(files, location);
  return 0;
}
