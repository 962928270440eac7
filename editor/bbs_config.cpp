#include "editor/bbs_config.h"

#include <array>
#include <charconv>
#include <limits>

#include "editor/conference_names.h"
#include "editor/replace_file.h"
#include "platform/ascii_text.h"
#include "tosser/config.h"
#include "tosser/error_text.h"
#include "tosser/text_file.h"

namespace qtoss::editor {

namespace {

// A whole decimal integer with an optional sign, nothing around it.
bool readInteger(std::string_view s, std::int64_t& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && ptr == end;
}

struct CommaSplit {
  std::string_view before;
  std::string_view after;
};
// Without a comma the part before is empty and the part after is the whole
// value, as the tosser splits.
CommaSplit splitAtComma(std::string_view value) {
  const std::size_t comma = value.find(',');
  if (comma == std::string_view::npos) return {{}, value};
  return {value.substr(0, comma), value.substr(comma + 1)};
}

bool isNotFound(DosCode rc) { return rc == DosCode::FileNotFound || rc == DosCode::PathNotFound; }

// Reads one <bbs>.CFG into the configuration being loaded.
class HubFileReader {
 public:
  HubFileReader(EditorConfig& config, std::vector<std::string>& messages)
      : c_(config), messages_(messages) {}

  void line(const std::string& text);

 private:
  // text cut to width, and the cut said.
  std::string stored(std::string_view text, std::size_t width, std::string_view what) {
    if (text.size() > width) {
      messages_.push_back(std::string(what) + " is cut to " + std::to_string(width) +
                          " characters");
    }
    return storedText(text, width);
  }
  void keep(const std::string& text) { c_.bbs.keptLines.push_back(text); }

  void name(std::string_view value);
  void options(std::string_view list);
  bool origin(std::array<std::string, editorOriginLineCount>& lines, std::string_view key,
              std::string_view value);
  bool maxDupes(std::string_view value);
  void encrypt(std::string_view value);
  void bad(std::string_view value);
  bool importFile(std::string_view value);
  bool conference(std::string_view key, std::string_view value);

  EditorConfig& c_;
  std::vector<std::string>& messages_;
  bool rowsFull_ = false, importsFull_ = false;
};

void HubFileReader::line(const std::string& text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    // Comments and notes of the sysop's own go back as they were.
    if (text.find_first_not_of(" \t") != std::string::npos) keep(text);
    return;
  }
  const std::string_view key = std::string_view(text).substr(0, eq);
  const std::string_view value = std::string_view(text).substr(eq + 1);
  const char first = key.empty() ? '\0' : upperChar(key[0]);
  const char second = key.size() > 1 ? upperChar(key[1]) : '\0';
  bool taken = true;
  switch (first) {
    case 'N':
      name(value);
      break;
    case 'O':
      if (second == 'P') {
        options(value);
      } else {
        taken = origin(c_.bbs.originLines, key, value);
      }
      break;
    case 'H':
      // As ORIGIN: a text without its line number before a comma is one
      // the tosser does not take, so it is kept as it was.
      taken = origin(c_.bbs.hubOriginLines, key, value);
      break;
    case 'M':
      taken = maxDupes(value);
      break;
    case 'K':
      c_.bbs.badBaseId = stored(value, maxHostText, "KEEPBAD");
      break;
    case 'E':
      encrypt(value);
      break;
    case 'B':
      bad(value);
      break;
    case 'I':
      taken = importFile(value);
      break;
    default:
      taken = conference(key, value);
      break;
  }
  if (!taken) keep(text);
}

void HubFileReader::name(std::string_view value) {
  GlobalPart& g = c_.global;
  if (value.find(',') != std::string_view::npos) {
    const CommaSplit parts = splitAtComma(value);
    g.sysopName = stored(parts.before, maxSysopText, "The SysOp name");
    g.hubSysopName = stored(parts.after, maxSysopText, "The hub SysOp name");
  } else {
    g.sysopName = g.hubSysopName = stored(value, maxSysopText, "The SysOp name");
  }
}

void HubFileReader::options(std::string_view list) {
  BbsPart& b = c_.bbs;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    switch (item.empty() ? '\0' : upperChar(item.front())) {
      case 'Z':
        b.replyArchiver = ArchiverKind::Zip;
        break;
      case 'A':
        b.replyArchiver = ArchiverKind::Arj;
        break;
      case 'P':
        b.replyArchiver = ArchiverKind::Pak;
        break;
      case 'R':
        b.replyArchiver = ArchiverKind::Rar;
        break;
      case 'U':
        b.upperCaseNames = true;
        break;
      case 'Q':
        b.qwke = true;
        break;
      default:
        break;
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// False when the line is not taken: its number does not read, or names no
// line 1 to 5.
bool HubFileReader::origin(std::array<std::string, editorOriginLineCount>& lines,
                           std::string_view key, std::string_view value) {
  const CommaSplit parts = splitAtComma(value);
  std::int64_t n = 0;
  if (!readInteger(parts.before, n)) return false;
  if (n < minOriginNumber || n > maxOriginNumber) {
    messages_.push_back(std::string(key) + "=" + std::string(parts.before) +
                        " is left out: origin lines are numbered 1 to 5");
    return false;
  }
  lines[static_cast<std::size_t>(n - 1)] =
      stored(parts.after, maxOriginText, std::string(key) + " " + std::to_string(n));
  return true;
}

bool HubFileReader::maxDupes(std::string_view value) {
  std::int64_t n = 0;
  if (!readInteger(value, n) || n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max()) {
    messages_.push_back("MAXDUPES=" + std::string(value) + " is not a number; it is left out");
    return false;
  }
  c_.bbs.maxDupes = static_cast<std::int32_t>(n);
  return true;
}

// Only a switch starting with Y changes anything.
void HubFileReader::encrypt(std::string_view value) {
  const CommaSplit parts = splitAtComma(value);
  if (parts.before.empty() || upperChar(parts.before.front()) != 'Y') return;
  const CommaSplit rest = splitAtComma(parts.after);
  BbsPart& b = c_.bbs;
  b.decryptEnabled = true;
  b.encryptPath = stored(rest.before, maxHostText, "The encrypted mail path");
  b.encryptMask = stored(rest.after, maxHostText, "The encrypted mail mask");
}

// The mode as the tosser reads it (its first letter in any case), the word
// kept as spelled; the path is set whatever the mode.
void HubFileReader::bad(std::string_view value) {
  BbsPart& b = c_.bbs;
  b.badMode = readBadMode(value);
  b.badModeText = std::string(value.substr(0, value.find(',')));
  b.autoJamPath = stored(splitAtComma(value).after, maxHostText, "The automatic JAM path");
}

bool HubFileReader::importFile(std::string_view value) {
  std::vector<std::string>& files = c_.bbs.importFiles;
  if (files.size() >= maxEditorImportFiles) {
    if (!importsFull_) {
      messages_.push_back("More than " + std::to_string(maxEditorImportFiles) +
                          " IMPORT lines: the first " + std::to_string(maxEditorImportFiles) +
                          " are loaded, the others are kept as they are");
    }
    importsFull_ = true;
    return false;
  }
  files.push_back(stored(value, maxImportName, "IMPORT=" + std::string(value)));
  return true;
}

// A key that is not a number: the line is not taken.
bool HubFileReader::conference(std::string_view key, std::string_view value) {
  std::int64_t number = 0;
  if (!readInteger(key, number)) return false;
  if (number < 0 || number > std::numeric_limits<std::uint16_t>::max()) {
    messages_.push_back("Conference " + std::string(key) +
                        " is left out: conference numbers are 0 to 65535");
    return false;
  }
  std::vector<ConferenceMapping>& rows = c_.bbs.conferences;
  if (rows.size() >= maxConferenceRows) {
    if (!rowsFull_) {
      messages_.push_back("More than " + std::to_string(maxConferenceRows) +
                          " conference lines: the first " + std::to_string(maxConferenceRows) +
                          " are loaded, the others are kept as they are");
    }
    rowsFull_ = true;
    return false;
  }
  // The fields as the tosser takes them apart: the base id, the origin
  // number up to a second comma, and a third field that is kept as it is.
  // An origin number that does not read gives 0, which selects no origin
  // line (the tosser takes line 1 for it); a value without a comma is a base
  // id alone, and the tosser gives it origin line 1.
  const ConferenceValue parts = splitConferenceValue(value);
  ConferenceMapping row;
  row.conference = static_cast<std::uint16_t>(number);
  std::int64_t originNumber = 1;
  if (parts.hasComma &&
      (!readInteger(parts.originText, originNumber) || originNumber < 0 ||
       originNumber > std::numeric_limits<std::uint8_t>::max())) {
    originNumber = 0;
  }
  row.originNumber = static_cast<std::uint8_t>(originNumber);
  row.baseId = stored(parts.baseId, maxHostText,
                      "The base id of conference " + std::to_string(number));
  if (parts.leaveUnsent) row.leaveUnsent = std::string(parts.unsentText);
  rows.push_back(std::move(row));
  return true;
}

// BAD, KEEPBAD and MAXDUPES are written on every save, so a hub file that
// leaves one out must load as what qtoss then reads: the line of QTOSS.CFG
// (among the lines of it the editor keeps), or qtoss's default.
void presetSharedKeys(EditorConfig& c) {
  const TosserSettings defaults;
  BbsPart& b = c.bbs;
  b.badMode = defaults.badMode;
  b.badModeText.clear();
  b.badBaseId = defaults.badBaseId;
  b.maxDupes = defaults.maxDupes;
  std::vector<std::string> unused;
  HubFileReader shared(c, unused);
  for (const std::string& line : c.global.keptLines) {
    const std::size_t eq = line.find('=');
    const ConfigKey* key = eq == std::string::npos ? nullptr : findConfigKey(line.substr(0, eq));
    if (key == nullptr) continue;
    if (key->text == "BAD" || key->text == "KEEPBAD" || key->text == "MAXDUPES") {
      shared.line(line);
    }
  }
  b.keptLines.clear();  // a MAXDUPES line that did not read belongs to QTOSS.CFG
}

// What a hub file that leaves a line out means by it (see loadBbsConfig).
void presetLeftOutLines(EditorConfig& c) {
  presetSharedKeys(c);
  BbsPart& b = c.bbs;
  c.global.hubSysopName = c.global.sysopName;
  b.originLines = {};
  b.hubOriginLines = {};
  b.decryptEnabled = false;
  b.encryptPath.clear();
  b.encryptMask.clear();
  b.upperCaseNames = false;
  b.replyArchiver = ArchiverKind::Zip;
  b.qwke = false;
  b.badModeText.clear();
}

}  // namespace

bool isBbsName(std::string_view name) {
  return name.find_first_of("\\/:") == std::string_view::npos;
}

BbsOutcome notABbsName(std::string_view name) {
  BbsOutcome out;
  out.done = false;
  out.messages.push_back("\"" + std::string(name) +
                         "\" cannot be a BBS name: it names files, so it holds no \\, / or :");
  return out;
}

BbsLoad loadBbsConfig(DosServices& dos, std::string_view bbsName, EditorConfig& config) {
  BbsLoad out;
  if (!isBbsName(bbsName)) {
    static_cast<BbsOutcome&>(out) = notABbsName(bbsName);
    return out;
  }
  EditorConfig next = config;
  next.bbs.bbsName = storedText(bbsName, maxBbsName);
  next.bbs.conferences.clear();
  next.bbs.importFiles.clear();
  next.bbs.keptLines.clear();

  const std::string cnf = next.bbs.bbsName + ".CNF";
  Bytes raw;
  if (DosCode rc = readWholeFile(dos, cnf, raw); isNotFound(rc)) {
    out.messages.emplace_back(".CNF not found");
  } else if (!isOk(rc)) {
    out.done = false;
    out.messages.push_back(fileErrorText(cnf, "cannot be read", rc));
    return out;
  } else {
    parseConferenceNameFile(asText(raw), next.bbs.conferenceNames, out.messages);
  }

  const std::string cfg = next.bbs.bbsName + ".CFG";
  if (DosCode rc = readWholeFile(dos, cfg, raw); isNotFound(rc)) {
    out.messages.emplace_back(".CFG not found");
    config = std::move(next);
    return out;
  } else if (!isOk(rc)) {
    out.done = false;
    out.messages.push_back(fileErrorText(cfg, "cannot be read", rc));
    return out;
  }
  presetLeftOutLines(next);
  HubFileReader reader(next, out.messages);
  for (const std::string& line : textLines(asText(raw), std::string::npos)) reader.line(line);
  out.cfgFound = true;
  config = std::move(next);
  return out;
}

namespace {

const char* badModeWord(BadMode mode) {
  switch (mode) {
    case BadMode::Ignore:
      return "IGNORE";
    case BadMode::Keep:
      return "KEEP";
    case BadMode::Auto:
      break;
  }
  return "AUTO";
}

void putLine(std::string& text, std::string_view line) { text.append(line).append("\r\n"); }

void putOrigins(std::string& text, std::string_view key,
                const std::array<std::string, editorOriginLineCount>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty())
      putLine(text, std::string(key) + "=" + std::to_string(i + 1) + "," + lines[i]);
  }
}

void putOptions(std::string& text, const BbsPart& b) {
  if (b.upperCaseNames) putLine(text, "OPTION=UPPERCASE");
  switch (b.replyArchiver) {
    case ArchiverKind::Arj:
      putLine(text, "OPTION=ARJ");
      break;
    case ArchiverKind::Pak:
      putLine(text, "OPTION=PAK");
      break;
    case ArchiverKind::Rar:
      putLine(text, "OPTION=RAR");
      break;
    case ArchiverKind::Zip:
      break;
  }
  if (b.qwke) putLine(text, "OPTION=QWKE");
}

// The lines of one key of the tosser's table; false for a key this writer
// does not know.
bool putHubKey(std::string& text, std::string_view key, const EditorConfig& c) {
  const GlobalPart& g = c.global;
  const BbsPart& b = c.bbs;
  if (key == "NAME") {
    if (g.hubSysopName != g.sysopName) putLine(text, "NAME=" + g.sysopName + "," + g.hubSysopName);
  } else if (key == "ORIGIN") {
    putOrigins(text, key, b.originLines);
  } else if (key == "HUBORIGIN") {
    putOrigins(text, key, b.hubOriginLines);
  } else if (key == "BAD") {
    const bool wordStands = !b.badModeText.empty() && readBadMode(b.badModeText) == b.badMode;
    putLine(text, "BAD=" + (wordStands ? b.badModeText : std::string(badModeWord(b.badMode))) +
                      "," + b.autoJamPath);
  } else if (key == "KEEPBAD") {
    putLine(text, "KEEPBAD=" + b.badBaseId);
  } else if (key == "MAXDUPES") {
    putLine(text, "MAXDUPES=" + std::to_string(b.maxDupes));
  } else if (key == "ENCRYPT") {
    if (b.decryptEnabled) putLine(text, "ENCRYPT=YES," + b.encryptPath + "," + b.encryptMask);
  } else if (key == "OPTION") {
    putOptions(text, b);
  } else if (key == "IMPORT") {
    for (const std::string& f : b.importFiles) putLine(text, "IMPORT=" + f);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool writesHubKey(std::string_view key) {
  std::string ignored;
  return putHubKey(ignored, key, EditorConfig{});
}

std::string bbsConfigText(const EditorConfig& config) {
  std::string text;
  for (const ConfigKey& key : configKeys()) {
    if (key.inHubFile != ConfigKey::Written::Never) (void)putHubKey(text, key.text, config);
  }
  for (const ConferenceMapping& row : config.bbs.conferences) {
    putLine(text, std::to_string(row.conference) + "=" + row.baseId + "," +
                      std::to_string(row.originNumber) +
                      (row.leaveUnsent ? "," + *row.leaveUnsent : std::string()));
  }
  for (const std::string& kept : config.bbs.keptLines) putLine(text, kept);
  return text;
}

BbsOutcome saveBbsConfig(DosServices& dos, const EditorConfig& config) {
  if (!isBbsName(config.bbs.bbsName)) return notABbsName(config.bbs.bbsName);
  BbsOutcome out;
  const std::string cfg = config.bbs.bbsName + ".CFG";
  if (DosCode rc = replaceFile(dos, cfg, bbsConfigText(config)); !isOk(rc)) {
    out.done = false;
    out.messages.push_back(fileErrorText(cfg, "cannot be written", rc));
  }
  return out;
}

}  // namespace qtoss::editor
