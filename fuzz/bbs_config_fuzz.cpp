// A hub file's bytes in, the editor's configuration out: loading <bbs>.CFG
// and <bbs>.CNF never fails on the text itself, keeps every table within its
// room and every text within its width, and a saved file loads and saves
// again into the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "editor/bbs_config.h"
#include "editor/conference_names.h"
#include "platform/memory_dos.h"

namespace {

using namespace qtoss;
using namespace qtoss::editor;

void check(bool ok) {
  if (!ok) std::abort();
}

// Loads text as HUB.CFG (and HUB.CNF) into a fresh configuration.
EditorConfig loaded(const std::string& text) {
  MemoryDos dos;
  dos.putFile("HUB.CFG", text);
  dos.putFile("HUB.CNF", text);
  EditorConfig config;
  const BbsLoad r = loadBbsConfig(dos, "HUB", config);
  check(r.done && r.cfgFound);
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const EditorConfig c = loaded(text);
  const BbsPart& b = c.bbs;
  check(b.conferences.size() <= maxConferenceRows);
  check(b.importFiles.size() <= maxEditorImportFiles);
  check(b.conferenceNames.size() <= maxEditorConferenceNames);
  check(c.global.sysopName.size() <= maxSysopText && c.global.hubSysopName.size() <= maxSysopText);
  for (const std::string& f : b.importFiles) check(f.size() <= maxImportName);
  for (const ConferenceMapping& row : b.conferences) check(row.baseId.size() <= maxHostText);
  for (std::size_t i = 0; i < editorOriginLineCount; ++i) {
    check(b.originLines[i].size() <= maxOriginText && b.hubOriginLines[i].size() <= maxOriginText);
  }
  for (const ConferenceName& n : b.conferenceNames.entries()) check(n.name.size() <= 15);

  // What a save writes is what a load and a save of it write again.
  const std::string saved = bbsConfigText(c);
  check(bbsConfigText(loaded(saved)) == saved);
  const std::string names = conferenceNamesText(b.conferenceNames);
  check(conferenceNamesText(loaded(names).bbs.conferenceNames) == names);
  return 0;
}
