// A configuration file's bytes in, settings out: reading <bbsid>.CFG and
// <bbsid>.CNF never fails on the text itself, and every value is held to
// the width its setting keeps, whatever the lines hold.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/memory_dos.h"
#include "tosser/config.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qtoss::MemoryDos dos;
  dos.putFile("HUB.CFG", text);

  qtoss::TosserSettings s;
  qtoss::ConferenceTable conferences;
  qtoss::RaAreaTable areas;
  areas.add(5, "JC:\\RA\\FIVE");
  std::size_t notices = 0;
  // Half of the inputs resolve numeric base references through RA areas.
  qtoss::SettingsTarget target{s, conferences, size % 2 == 0 ? &areas : nullptr,
                               [&notices](const std::string&) { ++notices; }, {}};
  check(qtoss::readSettingsFile(dos, "HUB", target) == qtoss::DosCode::Ok);
  check(notices <= size);  // at most one notice per line, and a line takes a byte

  // Every one-text setting within the width its key keeps.
  for (const qtoss::ConfigKey& k : qtoss::configKeys()) {
    if (k.field != nullptr) check((s.*k.field).size() <= k.width);
  }
  check(s.sysopName.size() <= qtoss::maxNameSetting);
  check(s.hubSysopName.size() <= qtoss::maxNameSetting);
  check(s.importFiles.size() <= qtoss::maxImportFiles);
  for (std::size_t i = 0; i < s.originLines.size(); ++i) {
    check(s.originLines[i].size() <= qtoss::maxOriginLine);
    check(s.hubOriginLines[i].size() <= qtoss::maxOriginLine);
  }
  check(s.originLines[0].empty() && s.hubOriginLines[0].empty());
  check(s.lockWaitSeconds >= 0 && s.unpackLimitMb >= 0);
  std::int32_t last = -1;
  for (const qtoss::ConferenceEntry& e : conferences.entries()) {
    check(e.conference > last);  // ascending, one entry per number
    last = e.conference;
    // Kept whole: the line's own text, or the RemoteAccess area's base id.
    check(e.baseId.size() <= size || e.baseId == "JC:\\RA\\FIVE");
    check(e.originNumber >= qtoss::minOriginNumber && e.originNumber <= qtoss::maxOriginNumber);
  }

  qtoss::ConferenceNameTable names;
  qtoss::parseConferenceNames(text, names);
  check(names.size() <= qtoss::maxConferenceNames);
  return 0;
}
