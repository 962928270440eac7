#include "tosser/config.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <memory>

#include "platform/ascii_text.h"
#include "platform/dos_path.h"
#include "tosser/text_file.h"

namespace qtoss {

namespace {

char firstUpper(std::string_view s) { return s.empty() ? '\0' : upperChar(s.front()); }

bool startsWithDigit(std::string_view s) { return !s.empty() && s.front() >= '0' && s.front() <= '9'; }

// A whole decimal integer with an optional sign, nothing else around it.
bool parseDecimal(std::string_view s, std::int32_t& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// The value split at its first comma; without a comma the part before is
// empty and the part after is the whole value.
struct CommaSplit {
  std::string_view before;
  std::string_view after;
};
CommaSplit splitAtComma(std::string_view value) {
  std::size_t comma = value.find(',');
  if (comma == std::string_view::npos) return {{}, value};
  return {value.substr(0, comma), value.substr(comma + 1)};
}

void notify(SettingsTarget& t, const std::string& text) {
  if (t.notice) t.notice(text);
}

// text cut to width; a cut gives its notice once per run.
std::string cutNoticed(std::string_view text, std::size_t width, SettingsTarget& t,
                       const std::string& what) {
  if (text.size() <= width) return std::string(text);
  if (t.cutsNoticed == nullptr || t.cutsNoticed->insert(what).second) notify(t, what);
  return cutText(text, width);
}

// A path setting is a prefix that file names are put straight behind, so it
// ends with a separator; empty (the current directory) and a bare drive stay.
std::string withPathEnd(std::string_view path) {
  const bool bareDrive = path.size() == 2 && path[1] == ':';
  if (path.empty() || bareDrive) return std::string(path);
  return dospath::withSeparator(path);
}

// A numeric base reference names a RemoteAccess area; one that leads nowhere
// leaves the setting without a base, which the sysop is told.
std::string resolveAreaReference(std::string_view line, std::string_view value, SettingsTarget& t) {
  std::int32_t area = 0;
  std::string baseId;
  if (t.raAreas != nullptr && parseDecimal(value, area) && area >= 0 &&
      area <= std::numeric_limits<std::uint16_t>::max()) {
    baseId = t.raAreas->raAreaBaseId(static_cast<std::uint16_t>(area));
  }
  if (baseId.empty()) {
    notify(t, std::string(line) + (t.raAreas == nullptr
                                       ? ": RA is not set, so RemoteAccess area " +
                                             std::string(value) + " has no base"
                                       : ": RemoteAccess area " + std::string(value) +
                                             " has no base"));
  }
  return baseId;
}

std::string resolveBaseReference(std::string_view line, std::string_view value, SettingsTarget& t) {
  return startsWithDigit(value) ? resolveAreaReference(line, value, t) : std::string(value);
}

void applyArchiver(ArchiverCommand& cmd, std::string_view value) {
  CommaSplit parts = splitAtComma(value);
  cmd.pack = std::string(parts.before);
  cmd.unpack = std::string(parts.after);
}

void applyOptions(TosserSettings& s, std::string_view list) {
  while (true) {
    std::size_t comma = list.find(',');
    switch (firstUpper(list.substr(0, comma))) {
      case 'Z': s.replyArchiver = ArchiverKind::Zip; break;
      case 'A': s.replyArchiver = ArchiverKind::Arj; break;
      case 'P': s.replyArchiver = ArchiverKind::Pak; break;
      case 'R': s.replyArchiver = ArchiverKind::Rar; break;
      case 'U': s.upperCaseNames = true; break;
      case 'Q': s.qwke = true; break;
      default: break;
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

void applyOrigin(std::array<std::string, originLineCount + 1>& lines, std::string_view key,
                 std::string_view rowKey, std::string_view value, std::size_t width,
                 SettingsTarget& t) {
  CommaSplit parts = splitAtComma(value);
  std::int32_t n = 0;
  if (!parseDecimal(parts.before, n)) return;
  if (n < minOriginNumber || n > maxOriginNumber) {
    notify(t, "Skipped " + std::string(key) + " line: number " + std::to_string(n) +
                  " is not 1 to 5");
    return;
  }
  lines[static_cast<std::size_t>(n)] =
      cutNoticed(std::string(taglineText) + std::string(parts.after), width, t,
                 std::string(rowKey) + "=" + std::to_string(n) + ": the origin line is cut to " +
                     std::to_string(width) + " characters, the most an origin line holds");
}

void applyConferenceLine(std::string_view line, std::string_view key, std::string_view value,
                         SettingsTarget& t) {
  std::int32_t number = 0;
  if (!parseDecimal(key, number)) return;
  if (number < 0 || number > maxConferenceNumber) {
    notify(t, "Skipped conference line " + std::string(key) + ": number is not 0 to " +
                  std::to_string(maxConferenceNumber));
    return;
  }
  const ConferenceValue parts = splitConferenceValue(value);
  const bool hasComma = parts.hasComma;
  const std::string_view originPart = parts.originText;
  const bool leaveUnsent = parts.leaveUnsent;
  std::int32_t origin = 0;
  bool originOk = parseDecimal(originPart, origin) && origin >= minOriginNumber &&
                  origin <= maxOriginNumber;
  if (!originOk) {
    // The mapping matters more than the origin line: keep it with line 1.
    notify(t, "Conference " + std::to_string(number) +
                  (hasComma ? ": origin number \"" + std::string(originPart) + "\" is not 1 to 5"
                            : ": no origin number") +
                  ", using 1");
    origin = minOriginNumber;
  }
  std::string baseId = resolveBaseReference(line, parts.baseId, t);
  if (baseId.empty()) {
    // An entry without a base would win over the line an automatic area
    // appends for the conference, so the area would be made again each run.
    // (An area reference that leads nowhere has been reported already.)
    if (parts.baseId.empty()) {
      notify(t, "Skipped conference line " + std::string(key) + ": it names no base");
    }
    return;
  }
  t.conferences.addConference(baseId, static_cast<std::uint8_t>(origin),
                              static_cast<std::uint16_t>(number), leaveUnsent);
}

}  // namespace

// One "KEY=value" line taken apart, as every key's rule sees it, with the
// table row its key selected.
struct SettingLine {
  const ConfigKey& row;
  std::string_view line;
  std::string_view key;
  std::string_view value;
  CommaSplit parts;  // the value at its first comma
};

namespace {

std::string cutName(const SettingLine& l, std::string_view name, SettingsTarget& t) {
  return cutNoticed(name, l.row.width, t,
                    std::string(l.row.text) + ": \"" + std::string(name) + "\" is cut to " +
                        std::to_string(l.row.width) + " characters, the most a QWK name field holds");
}

void applyName(const SettingLine& l, SettingsTarget& t) {
  TosserSettings& s = t.settings;
  if (l.value.find(',') != std::string_view::npos) {
    s.sysopName = cutName(l, l.parts.before, t);
    s.hubSysopName = cutName(l, l.parts.after, t);
  } else {
    s.sysopName = s.hubSysopName = cutName(l, l.value, t);
  }
}

// A path the row names, kept whole, with its final separator.
void applyPath(const SettingLine& l, SettingsTarget& t) {
  t.settings.*l.row.field = withPathEnd(l.value);
}

// A base id, or a RemoteAccess area number standing for one. A written-out
// FILEIMPORT base id is taken as it stands, as KEEPBAD takes one.
void applyBaseReference(const SettingLine& l, SettingsTarget& t) {
  t.settings.*l.row.field = resolveBaseReference(l.line, l.value, t);
}

void applyTextAfterComma(const SettingLine& l, SettingsTarget& t) {
  t.settings.*l.row.field = std::string(l.parts.after);
}

void applyDupeCheck(const SettingLine& l, SettingsTarget& t) {
  t.settings.dupeCheck = readDupeCheck(l.value);
}

void applyConversion(const SettingLine& l, SettingsTarget& t) {
  TosserSettings& s = t.settings;
  const ConversionValue v = readConversion(l.value);
  if (!v.hasAnswer) return;
  if (v.which == ConversionValue::Which::Incoming) s.convertIncoming = v.on;
  if (v.which == ConversionValue::Which::Outgoing) s.convertOutgoing = v.on;
}

template <ArchiverKind kind>
void applyArchiverLine(const SettingLine& l, SettingsTarget& t) {
  applyArchiver(t.settings.archivers.of(kind), l.value);
}

void applyOptionLine(const SettingLine& l, SettingsTarget& t) { applyOptions(t.settings, l.value); }

void applyOriginLine(const SettingLine& l, SettingsTarget& t) {
  applyOrigin(t.settings.originLines, l.key, l.row.text, l.value, l.row.width, t);
}

void applyHubOriginLine(const SettingLine& l, SettingsTarget& t) {
  applyOrigin(t.settings.hubOriginLines, l.key, l.row.text, l.value, l.row.width, t);
}

void applyBadMode(const SettingLine& l, SettingsTarget& t) {
  TosserSettings& s = t.settings;
  s.badMode = readBadMode(l.value);
  if (s.badMode == BadMode::Auto) s.autoJamPath = withPathEnd(l.parts.after);
}

void applyMaxDupes(const SettingLine& l, SettingsTarget& t) {
  std::int32_t n = 0;
  if (!parseDecimal(l.value, n)) {
    notify(t, "Skipped MAXDUPES line: \"" + std::string(l.value) + "\" is not a number");
    return;
  }
  t.settings.maxDupes = n;
  if (t.maxDupesChanged) t.maxDupesChanged(n);
}

// A count that may not be negative; the key's text names it in the notice.
template <std::int32_t TosserSettings::*field>
void applyCount(const SettingLine& l, SettingsTarget& t) {
  std::int32_t n = 0;
  if (!parseDecimal(l.value, n) || n < 0) {
    notify(t, "Skipped " + std::string(l.key) + " line: \"" + std::string(l.value) +
                  "\" is not a number of 0 or more");
    return;
  }
  t.settings.*field = n;
}

void applyEncrypt(const SettingLine& l, SettingsTarget& t) {
  TosserSettings& s = t.settings;
  CommaSplit rest = splitAtComma(l.parts.after);
  if (firstUpper(l.parts.before) != 'Y') return;
  s.encryptOn = true;
  s.encryptDir = withPathEnd(rest.before);
  s.encryptMask = std::string(rest.after);
}

void applyImportFile(const SettingLine& l, SettingsTarget& t) {
  TosserSettings& s = t.settings;
  if (s.importFiles.size() >= maxImportFiles) {
    notify(t, "Skipped IMPORT=" + std::string(l.value) + ": at most 25 import files");
    return;
  }
  s.importFiles.push_back(std::string(l.value));
}

void applyComment(const SettingLine&, SettingsTarget&) {}

using KeyWritten = ConfigKey::Written;
using Settings = TosserSettings;

}  // namespace

// In the order the editor writes them: QTOSS.CFG takes the rows written
// there in this order, <bbsid>.CFG likewise, and its conference lines last.
constexpr ConfigKey configKeyTable[] = {
    {"NAME", 'N', '\0', maxNameSetting, nullptr, KeyWritten::Always, KeyWritten::WhenSet, applyName},
    {"QWKPATH", 'Q', '\0', wholeText, &Settings::qwkPath, KeyWritten::Always, KeyWritten::Never,
     applyPath},
    {"REPPATH", 'R', 'E', wholeText, &Settings::repPath, KeyWritten::Always, KeyWritten::Never,
     applyPath},
    {"WORKPATH", 'W', '\0', wholeText, &Settings::workPath, KeyWritten::Always,
     KeyWritten::Never, applyPath},
    {"FILEIMPORT", 'F', '\0', wholeText, &Settings::importBaseId, KeyWritten::Always,
     KeyWritten::Never, applyBaseReference},
    {"DUPECHECK", 'D', '\0', 0, nullptr, KeyWritten::Always, KeyWritten::Never, applyDupeCheck},
    {"CNV", 'C', '\0', 0, nullptr, KeyWritten::Always, KeyWritten::Never, applyConversion},
    {"ZIP", 'Z', '\0', wholeText, nullptr, KeyWritten::Always, KeyWritten::Never,
     applyArchiverLine<ArchiverKind::Zip>},
    {"PAK", 'P', '\0', wholeText, nullptr, KeyWritten::Always, KeyWritten::Never,
     applyArchiverLine<ArchiverKind::Pak>},
    {"ARJ", 'A', '\0', wholeText, nullptr, KeyWritten::Always, KeyWritten::Never,
     applyArchiverLine<ArchiverKind::Arj>},
    {"RAR", 'R', 'A', wholeText, nullptr, KeyWritten::Always, KeyWritten::Never,
     applyArchiverLine<ArchiverKind::Rar>},
    {"ORIGIN", 'O', '\0', maxOriginLine, nullptr, KeyWritten::Never, KeyWritten::PerEntry,
     applyOriginLine},
    {"HUBORIGIN", 'H', '\0', maxOriginLine, nullptr, KeyWritten::Never, KeyWritten::PerEntry,
     applyHubOriginLine},
    {"BAD", 'B', '\0', wholeText, nullptr, KeyWritten::Never, KeyWritten::Always,
     applyBadMode},
    {"KEEPBAD", 'K', '\0', wholeText, &Settings::badBaseId, KeyWritten::Never,
     KeyWritten::Always, applyBaseReference},
    {"MAXDUPES", 'M', '\0', 0, nullptr, KeyWritten::Never, KeyWritten::Always, applyMaxDupes},
    {"ENCRYPT", 'E', '\0', wholeText, nullptr, KeyWritten::Never, KeyWritten::WhenSet,
     applyEncrypt},
    {"OPTION", 'O', 'P', 0, nullptr, KeyWritten::Never, KeyWritten::PerEntry, applyOptionLine},
    {"IMPORT", 'I', '\0', wholeText, nullptr, KeyWritten::Never, KeyWritten::PerEntry,
     applyImportFile},
    {"LOCKWAIT", 'L', '\0', 0, nullptr, KeyWritten::WhenSet, KeyWritten::Never,
     applyCount<&Settings::lockWaitSeconds>},
    {"UNPACKLIMIT", 'U', '\0', 0, nullptr, KeyWritten::WhenSet, KeyWritten::Never,
     applyCount<&Settings::unpackLimitMb>},
    // Read only: an import base id after the first comma, and comments.
    {"S", 'S', '\0', wholeText, &Settings::importBaseId, KeyWritten::Never,
     KeyWritten::Never, applyTextAfterComma},
    {";", ';', '\0', 0, nullptr, KeyWritten::Never, KeyWritten::Never, applyComment},
};

std::span<const ConfigKey> configKeys() { return configKeyTable; }

// Yes and no in any case, as CNV, ENCRYPT and OPTION read their words.
bool readDupeCheck(std::string_view value) {
  return upperText(value) == "ON" || firstUpper(value) == 'Y';
}

ConversionValue readConversion(std::string_view value) {
  ConversionValue v;
  if (firstUpper(value) == 'I') v.which = ConversionValue::Which::Incoming;
  if (firstUpper(value) == 'O') v.which = ConversionValue::Which::Outgoing;
  const char answer = firstUpper(splitAtComma(value).after);
  v.hasAnswer = v.which != ConversionValue::Which::None && (answer == 'Y' || answer == 'N');
  v.on = answer == 'Y';
  return v;
}

BadMode readBadMode(std::string_view value) {
  switch (firstUpper(value)) {
    case 'I':
      return BadMode::Ignore;
    case 'A':
      return BadMode::Auto;
    default:
      return BadMode::Keep;
  }
}

// Without a comma the whole value is the base id: a missing origin number
// must not leave the conference without its base (its mail would then go
// wherever the bad-message mode sends it, run after run).
ConferenceValue splitConferenceValue(std::string_view value) {
  ConferenceValue v;
  const std::size_t first = value.find(',');
  v.baseId = value.substr(0, first);
  if (first == std::string_view::npos) return v;
  v.hasComma = true;
  std::string_view rest = value.substr(first + 1);
  const std::size_t second = rest.find(',');
  v.originText = rest.substr(0, second);
  if (second != std::string_view::npos) {
    v.leaveUnsent = true;
    v.unsentText = rest.substr(second + 1);
  }
  return v;
}

const ConfigKey* findConfigKey(std::string_view key) {
  const char first = firstUpper(key);
  const char second = key.size() > 1 ? upperChar(key[1]) : '\0';
  const ConfigKey* anySecond = nullptr;
  bool letterKnown = false;
  for (const ConfigKey& k : configKeyTable) {
    if (k.first != first) continue;
    letterKnown = true;
    if (k.second == '\0') {
      anySecond = &k;
    } else if (k.second == second) {
      return &k;
    }
  }
  // A letter whose rows all want a second letter that is not there selects nothing.
  return letterKnown ? anySecond : nullptr;
}

namespace {

// A key whose first letter no row has: a conference line.
bool selectsNoKey(std::string_view key) {
  const char first = firstUpper(key);
  return std::none_of(std::begin(configKeyTable), std::end(configKeyTable),
                      [first](const ConfigKey& k) { return k.first == first; });
}

}  // namespace

void applySettingLine(std::string_view line, SettingsTarget& t) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view key = line.substr(0, eq);
  std::string_view value = line.substr(eq + 1);
  if (selectsNoKey(key)) {
    applyConferenceLine(line, key, value, t);
    return;
  }
  const ConfigKey* k = findConfigKey(key);
  if (k == nullptr) return;
  k->apply(SettingLine{*k, line, key, value, splitAtComma(value)}, t);
}

DosCode readSettingsFile(DosServices& dos, std::string_view bbsId, SettingsTarget& target) {
  Bytes raw;
  DosCode rc = readWholeFile(dos, std::string(bbsId) + ".CFG", raw);
  if (!isOk(rc)) return rc;
  // Lines are read whole: a long path or base id must not be cut by the reader.
  for (const std::string& line : textLines(asText(raw), std::string::npos)) {
    applySettingLine(line, target);
  }
  return DosCode::Ok;
}

void parseConferenceNames(std::string_view text, ConferenceNameTable& names,
                          const std::function<void(const std::string&)>& notice) {
  auto note = [&](const std::string& s) {
    if (notice) notice(s);
  };
  std::vector<std::string> lines = textLines(text, maxTextLine);
  std::int32_t count = 0;
  if (lines.empty() || !parseDecimal(lines[0], count) || count < 0) {
    note("Conference name file has no valid count line; no names read");
    return;
  }
  std::size_t wanted = static_cast<std::size_t>(count);
  if (wanted > maxConferenceNames) {
    note("Conference name file lists " + std::to_string(count) + " names; only 1024 are read");
    wanted = maxConferenceNames;
  }
  if (wanted > lines.size() - 1) {
    note("Conference name file promises " + std::to_string(count) + " names but holds " +
         std::to_string(lines.size() - 1) + " lines");
    wanted = lines.size() - 1;
  }
  std::size_t skipped = 0;
  for (std::size_t i = 1; i <= wanted; ++i) {
    std::string_view line = lines[i];
    std::size_t blank = line.find(' ');
    std::int32_t number = 0;
    if (!parseDecimal(line.substr(0, blank), number) || number < 0 ||
        number > std::numeric_limits<std::uint16_t>::max()) {
      ++skipped;
      continue;
    }
    std::string_view name = blank == std::string_view::npos ? std::string_view()
                                                            : line.substr(blank + 1);
    names.add(static_cast<std::uint16_t>(number), name);
  }
  if (skipped > 0) {
    note("Conference name file: skipped " + std::to_string(skipped) +
         " lines without a conference number");
  }
}

DosCode readConferenceNames(DosServices& dos, std::string_view bbsId, ConferenceNameTable& names,
                            const std::function<void(const std::string&)>& notice) {
  Bytes raw;
  DosCode rc = readWholeFile(dos, std::string(bbsId) + ".CNF", raw);
  if (!isOk(rc)) return rc;
  parseConferenceNames(asText(raw), names, notice);
  return DosCode::Ok;
}

DosCode appendConferenceLine(DosServices& dos, std::string_view bbsId, std::uint16_t conference,
                             std::string_view baseId) {
  std::unique_ptr<DosFile> f;
  DosCode rc = dos.open(std::string(bbsId) + ".CFG", OpenMode{Access::ReadWrite, Share::DenyNone}, f);
  if (!isOk(rc)) return rc;
  std::uint32_t size = 0;
  if (rc = f->size(size); !isOk(rc)) return rc;
  std::string line;
  if (size > 0) {
    std::uint8_t last = 0;
    std::size_t got = 0;
    if (rc = f->seek(size - 1); !isOk(rc)) return rc;
    if (rc = f->read(std::span(&last, 1), got); !isOk(rc)) return rc;
    if (got == 1 && last != '\n') line = "\r\n";
  }
  line += std::to_string(conference) + "=" + std::string(baseId) + ",1\r\n";
  if (rc = f->seek(size); !isOk(rc)) return rc;
  if (rc = f->write(asBytes(line)); !isOk(rc)) return rc;
  return f->close();
}

}  // namespace qtoss
