// Archive bytes in, files out through the built-in PKUNZIP and PKZIP: an
// extraction never writes past its limits or outside its target, a failed
// one leaves nothing behind, and adding a file to the archive either fails
// or gives an archive that holds it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/memory_dos.h"
#include "runner/builtin_zip.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr const char* packet = "C:\\IN\\HUB.QWK";
constexpr const char* target = "C:\\OUT\\";

std::uint64_t bytesIn(qtoss::MemoryDos& dos, const char* dir, std::size_t& files) {
  std::uint64_t total = 0;
  files = 0;
  for (const std::string& name : dos.list(dir)) {
    total += dos.fileText(std::string(dir) + name).size();
    ++files;
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qtoss::MemoryDos dos;
  dos.putFile(packet, std::string(reinterpret_cast<const char*>(data), size));
  check(dos.makeDir(target) == qtoss::DosCode::Ok);
  qtoss::zip::ExtractOptions options;
  options.overwrite = true;
  options.limits = qtoss::zip::UnpackLimits{64, 256 * 1024};

  std::string problem;
  const int rc = qtoss::zip::extractZip(dos, packet, target, options, &problem);
  check((rc == qtoss::zip::exitOk) == problem.empty());
  check(problem.find_first_of("\r\n") == std::string::npos);  // one line for the log
  std::size_t files = 0;
  const std::uint64_t written = bytesIn(dos, target, files);
  if (rc == qtoss::zip::exitOk) {
    check(written <= options.limits.maxBytes);
    check(files <= options.limits.maxMembers);
  } else {
    check(files == 0);  // a failed run removes what it made
  }
  check(dos.list("C:\\IN").size() == 1);  // nothing beside the packet
  check(dos.list("C:\\").size() == 2);    // nor anywhere else
  check(dos.openHandles() == 0);

  // Packing into the same archive, as an earlier REP is added to.
  dos.putFile("C:\\HOLD\\HUB.MSG", "a reply");
  const std::vector<std::string> add{"C:\\HOLD\\HUB.MSG"};
  const std::string before = dos.fileText(packet);
  const int added = qtoss::zip::addToZip(dos, packet, add, {});
  check(dos.openHandles() == 0);
  if (added != qtoss::zip::exitOk) {
    check(dos.fileText(packet) == before);  // the old archive stays whole
    return 0;
  }
  if (rc != qtoss::zip::exitOk) return 0;  // members nobody could unpack were copied as they were
  check(dos.makeDir("C:\\AGAIN") == qtoss::DosCode::Ok);
  qtoss::zip::ExtractOptions reply;
  reply.patterns = {"HUB.MSG"};
  reply.limits = qtoss::zip::UnpackLimits{options.limits.maxMembers + 1, options.limits.maxBytes + 7};
  check(qtoss::zip::extractZip(dos, packet, "C:\\AGAIN\\", reply) == qtoss::zip::exitOk);
  check(dos.fileText("C:\\AGAIN\\HUB.MSG") == "a reply");
  return 0;
}
