#include "editor/global_config.h"

#include <memory>
#include <vector>

#include "editor/replace_file.h"
#include "platform/ascii_text.h"
#include "tosser/config.h"

namespace qtoss::editor {

namespace {

struct Split {
  std::string_view before;
  std::string_view after;
};
// Without a comma the whole value is the part after it.
Split splitAtComma(std::string_view value) {
  auto comma = value.find(',');
  if (comma == std::string_view::npos) return {{}, value};
  return {value.substr(0, comma), value.substr(comma + 1)};
}

void setCommands(ArchiverCommand& command, std::string_view value) {
  Split parts = splitAtComma(value);
  command.pack = storedText(parts.before, maxHostText);
  command.unpack = storedText(parts.after, maxHostText);
}

// Whether the upper-cased first letter is a key the editor edits in QTOSS.CFG.
bool editedKey(char first) {
  switch (upperChar(first)) {
    case 'N': case 'S': case 'F': case 'W': case 'Q': case 'R': case 'D': case 'C':
    case 'Z': case 'P': case 'A':
      return true;
    default:
      return false;
  }
}

void applyLine(std::string_view line, GlobalPart& g) {
  if (line.empty()) return;
  auto eq = line.find('=');
  std::string_view value = eq == std::string_view::npos ? line : line.substr(eq + 1);
  char second = line.size() > 1 ? upperChar(line[1]) : '\0';
  switch (line[0]) {
    case 'N': {
      if (value.find(',') == std::string_view::npos) {
        g.sysopName = g.hubSysopName = storedText(value, maxSysopText);
      } else {
        Split parts = splitAtComma(value);
        g.sysopName = storedText(parts.before, maxSysopText);
        g.hubSysopName = storedText(parts.after, maxSysopText);
      }
      return;
    }
    case 'S': g.importBaseId = storedText(splitAtComma(value).after, maxImportBaseId); return;
    case 'F': g.importBaseId = storedText(value, maxImportBaseId); return;
    case 'W': g.workPath = storedText(value, maxHostText); return;
    case 'Q': g.qwkPath = storedText(value, maxHostText); return;
    case 'R':
      if (second == 'E') g.repPath = storedText(value, maxHostText);
      if (second == 'A') setCommands(g.archivers.rar, value);
      return;
    case 'D': g.dupeCheck = value == "ON" || (!value.empty() && value[0] == 'Y'); return;
    case 'C': {
      bool yes = !splitAtComma(value).after.empty() && splitAtComma(value).after[0] == 'Y';
      if (!value.empty() && value[0] == 'I') g.convertIncoming = yes;
      if (!value.empty() && value[0] == 'O') g.convertOutgoing = yes;
      return;
    }
    case 'Z': setCommands(g.archivers.zip, value); return;
    case 'P': setCommands(g.archivers.pak, value); return;
    case 'A': setCommands(g.archivers.arj, value); return;
    default: break;
  }
  // Not one of the editor's keys: kept for the next save, unless it is one of
  // them in lower case, which would override what the editor writes.
  if (!editedKey(line[0])) g.keptLines.emplace_back(line);
}

std::string yesNo(bool on) { return on ? "YES" : "NO"; }

void putLine(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append("=").append(value).append("\r\n");
}

void putCommands(std::string& out, std::string_view key, const ArchiverCommand& c) {
  putLine(out, key, c.pack + "," + c.unpack);
}

}  // namespace

void parseGlobalConfig(std::string_view text, EditorConfig& config) {
  config.global.keptLines.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    applyLine(line, config.global);  // whole, as the tosser reads it
  }
}

DosCode loadGlobalConfig(DosServices& dos, EditorConfig& config) {
  std::unique_ptr<DosFile> file;
  if (DosCode rc = dos.open(globalConfigName, OpenMode{Access::Read, Share::DenyNone}, file);
      rc != DosCode::Ok)
    return rc;
  std::string text;
  std::vector<std::uint8_t> buffer(4096);
  for (;;) {
    std::size_t got = 0;
    if (DosCode rc = file->read(buffer, got); rc != DosCode::Ok) return rc;
    text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < buffer.size()) break;
  }
  parseGlobalConfig(text, config);
  return DosCode::Ok;
}

std::string globalConfigText(const EditorConfig& config) {
  const GlobalPart& g = config.global;
  std::string out;
  // The tosser's key table gives the order; the editor writes every key it
  // marks as always written into QTOSS.CFG.
  for (const ConfigKey& key : configKeys()) {
    if (key.inSharedFile != ConfigKey::Written::Always) continue;
    switch (key.first) {
      case 'N': putLine(out, key.text, g.sysopName); break;
      case 'Q': putLine(out, key.text, g.qwkPath); break;
      case 'W': putLine(out, key.text, g.workPath); break;
      case 'F': putLine(out, key.text, g.importBaseId); break;
      case 'D': putLine(out, key.text, yesNo(g.dupeCheck)); break;
      case 'C':
        putLine(out, key.text, "IN," + yesNo(g.convertIncoming));
        putLine(out, key.text, "OUT," + yesNo(g.convertOutgoing));
        break;
      case 'Z': putCommands(out, key.text, g.archivers.zip); break;
      case 'P': putCommands(out, key.text, g.archivers.pak); break;
      case 'A': putCommands(out, key.text, g.archivers.arj); break;
      case 'R':
        if (key.second == 'E') putLine(out, key.text, g.repPath);
        if (key.second == 'A') putCommands(out, key.text, g.archivers.rar);
        break;
      default: break;
    }
  }
  for (const std::string& line : g.keptLines) out.append(line).append("\r\n");
  return out;
}

DosCode saveGlobalConfig(DosServices& dos, const EditorConfig& config) {
  return replaceFile(dos, globalConfigName, globalConfigText(config));
}

}  // namespace qtoss::editor
