#include "editor/global_config.h"

#include <memory>
#include <vector>

#include "editor/replace_file.h"
#include "platform/ascii_text.h"
#include "tosser/config.h"
#include "tosser/text_file.h"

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

// The value of one of the editor's keys; false for a key it does not edit,
// or a CNV line that names no conversion.
bool applyKey(const ConfigKey& key, std::string_view value, GlobalPart& g) {
  const std::string_view k = key.text;
  if (k == "NAME") {
    if (value.find(',') == std::string_view::npos) {
      g.sysopName = g.hubSysopName = storedText(value, maxSysopText);
    } else {
      Split parts = splitAtComma(value);
      g.sysopName = storedText(parts.before, maxSysopText);
      g.hubSysopName = storedText(parts.after, maxSysopText);
    }
  } else if (k == "S") {
    g.importBaseId = storedText(splitAtComma(value).after, maxImportBaseId);
  } else if (k == "FILEIMPORT") {
    g.importBaseId = storedText(value, maxImportBaseId);
  } else if (k == "WORKPATH") {
    g.workPath = storedText(value, maxHostText);
  } else if (k == "QWKPATH") {
    g.qwkPath = storedText(value, maxHostText);
  } else if (k == "REPPATH") {
    g.repPath = storedText(value, maxHostText);
  } else if (k == "DUPECHECK") {
    g.dupeCheck = readDupeCheck(value);
  } else if (k == "CNV") {
    const ConversionValue v = readConversion(value);
    if (v.which == ConversionValue::Which::None) return false;
    bool& flag = v.which == ConversionValue::Which::Incoming ? g.convertIncoming
                                                              : g.convertOutgoing;
    if (v.hasAnswer) flag = v.on;
  } else if (k == "ZIP") {
    setCommands(g.archivers.zip, value);
  } else if (k == "PAK") {
    setCommands(g.archivers.pak, value);
  } else if (k == "ARJ") {
    setCommands(g.archivers.arj, value);
  } else if (k == "RAR") {
    setCommands(g.archivers.rar, value);
  } else {
    return false;
  }
  return true;
}

// One line of QTOSS.CFG, read as the tosser reads it: the key (any case) is
// chosen by the tosser's key table; a line that is not one of the keys the
// editor edits (another key, a conference line, a comment, a line without
// "=") is kept as it was for the next save.
void applyLine(const std::string& line, GlobalPart& g) {
  const std::size_t eq = line.find('=');
  const ConfigKey* key = eq == std::string::npos ? nullptr : findConfigKey(line.substr(0, eq));
  if (key == nullptr || !applyKey(*key, std::string_view(line).substr(eq + 1), g)) {
    if (!line.empty()) g.keptLines.push_back(line);
  }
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
  GlobalPart& g = config.global;
  // A key the file leaves out has the tosser's default, as the tosser reads it.
  const TosserSettings defaults;
  g.sysopName = defaults.sysopName;
  g.hubSysopName = defaults.hubSysopName;
  g.qwkPath = defaults.qwkPath;
  g.repPath = defaults.repPath;
  g.workPath = defaults.workPath;
  g.importBaseId = defaults.importBaseId;
  g.dupeCheck = defaults.dupeCheck;
  g.convertIncoming = defaults.convertIncoming;
  g.convertOutgoing = defaults.convertOutgoing;
  g.archivers = defaults.archivers;
  g.keptLines.clear();
  // Lines whole, a Ctrl-Z ending the text, as the tosser reads them.
  for (const std::string& line : textLines(text, std::string::npos)) applyLine(line, g);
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
