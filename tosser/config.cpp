#include "tosser/config.h"

#include <charconv>
#include <limits>
#include <memory>

#include "platform/ascii_text.h"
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
  cmd.pack = cutText(parts.before, maxArchiverCommand);
  cmd.unpack = cutText(parts.after, maxArchiverCommand);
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
      default: break;
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

void applyOrigin(std::array<std::string, originLineCount + 1>& lines, std::string_view key,
                 std::string_view value, SettingsTarget& t) {
  CommaSplit parts = splitAtComma(value);
  std::int32_t n = 0;
  if (!parseDecimal(parts.before, n)) return;
  if (n < minOriginNumber || n > maxOriginNumber) {
    notify(t, "Skipped " + std::string(key) + " line: number " + std::to_string(n) +
                  " is not 1 to 5");
    return;
  }
  lines[static_cast<std::size_t>(n)] = cutText(std::string(taglineText) + std::string(parts.after),
                                           maxOriginLine);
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
  CommaSplit parts = splitAtComma(value);
  std::string_view originPart = parts.after;
  bool leaveUnsent = false;
  if (std::size_t comma = originPart.find(','); comma != std::string_view::npos) {
    originPart = originPart.substr(0, comma);
    leaveUnsent = true;
  }
  std::int32_t origin = 0;
  bool originOk = parseDecimal(originPart, origin) && origin >= minOriginNumber &&
                  origin <= maxOriginNumber;
  if (!originOk) {
    // The mapping matters more than the origin line: keep it with line 1.
    // A line without any comma names no base, so there is nothing to say.
    if (value.find(',') != std::string_view::npos) {
      notify(t, "Conference " + std::to_string(number) + ": origin number \"" +
                    std::string(originPart) + "\" is not 1 to 5, using 1");
    }
    origin = minOriginNumber;
  }
  t.conferences.addConference(resolveBaseReference(line, parts.before, t),
                              static_cast<std::uint8_t>(origin),
                              static_cast<std::uint16_t>(number), leaveUnsent);
}

}  // namespace

void applySettingLine(std::string_view line, SettingsTarget& t) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view key = line.substr(0, eq);
  std::string_view value = line.substr(eq + 1);
  TosserSettings& s = t.settings;
  CommaSplit parts = splitAtComma(value);
  char second = key.size() > 1 ? upperChar(key[1]) : '\0';

  switch (firstUpper(key)) {
    case ';':
      return;
    case 'N':
      if (value.find(',') != std::string_view::npos) {
        s.sysopName = cutText(parts.before, maxNameSetting);
        s.hubSysopName = cutText(parts.after, maxNameSetting);
      } else {
        s.sysopName = s.hubSysopName = cutText(value, maxNameSetting);
      }
      return;
    case 'Q':
      s.qwkPath = cutText(value, maxPathSetting);
      return;
    case 'R':
      if (second == 'E') s.repPath = cutText(value, maxPathSetting);
      if (second == 'A') applyArchiver(s.archivers.rar, value);
      return;
    case 'W':
      s.workPath = cutText(value, maxPathSetting);
      return;
    case 'F':
      // A written-out base id is taken as it stands, as KEEPBAD takes one.
      s.importBaseId = cutText(resolveBaseReference(line, value, t), maxImportBaseId);
      return;
    case 'S':
      s.importBaseId = cutText(parts.after, maxImportBaseId);
      return;
    case 'D':
      s.dupeCheck = value == "ON" || (!value.empty() && value.front() == 'Y');
      return;
    case 'C': {
      bool* flag = nullptr;
      if (firstUpper(value) == 'I') flag = &s.convertIncoming;
      if (firstUpper(value) == 'O') flag = &s.convertOutgoing;
      char answer = firstUpper(parts.after);
      if (flag != nullptr && answer == 'Y') *flag = true;
      if (flag != nullptr && answer == 'N') *flag = false;
      return;
    }
    case 'Z':
      applyArchiver(s.archivers.zip, value);
      return;
    case 'P':
      applyArchiver(s.archivers.pak, value);
      return;
    case 'A':
      applyArchiver(s.archivers.arj, value);
      return;
    case 'O':
      if (second == 'P') {
        applyOptions(s, value);
      } else {
        applyOrigin(s.originLines, key, value, t);
      }
      return;
    case 'H':
      applyOrigin(s.hubOriginLines, key, value, t);
      return;
    case 'B':
      switch (firstUpper(value)) {
        case 'I':
          s.badMode = BadMode::Ignore;
          break;
        case 'A':
          s.badMode = BadMode::Auto;
          s.autoJamPath = cutText(parts.after, maxAutoJamPath);
          break;
        default:
          s.badMode = BadMode::Keep;
          break;
      }
      return;
    case 'K':
      s.badBaseId = cutText(resolveBaseReference(line, value, t), maxBadBaseId);
      return;
    case 'M': {
      std::int32_t n = 0;
      if (!parseDecimal(value, n)) {
        notify(t, "Skipped MAXDUPES line: \"" + std::string(value) + "\" is not a number");
        return;
      }
      s.maxDupes = n;
      if (t.maxDupesChanged) t.maxDupesChanged(n);
      return;
    }
    case 'E': {
      CommaSplit rest = splitAtComma(parts.after);
      if (firstUpper(parts.before) != 'Y') return;
      s.encryptOn = true;
      s.encryptDir = cutText(rest.before, maxEncryptSetting);
      s.encryptMask = cutText(rest.after, maxEncryptSetting);
      return;
    }
    case 'I':
      if (s.importFiles.size() >= maxImportFiles) {
        notify(t, "Skipped IMPORT=" + std::string(value) + ": at most 25 import files");
        return;
      }
      s.importFiles.push_back(cutText(value, maxPathSetting));
      return;
    default:
      applyConferenceLine(line, key, value, t);
      return;
  }
}

DosCode readSettingsFile(DosServices& dos, std::string_view bbsId, SettingsTarget& target) {
  Bytes raw;
  DosCode rc = readWholeFile(dos, std::string(bbsId) + ".CFG", raw);
  if (!isOk(rc)) return rc;
  for (const std::string& line : textLines(asText(raw), maxTextLine)) {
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
