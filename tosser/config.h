// The tosser's settings and the reading of its configuration files:
// QTOSS.CFG (all hubs), <bbsid>.CFG (one hub and its conference map) and
// <bbsid>.CNF (the hub's conference names). All are plain text, one
// "KEY=value" per line; CR LF and LF line ends are read alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"
#include "tosser/archiver_commands.h"
#include "tosser/conference_table.h"
#include "tosser/ra_tables.h"

namespace qtoss {

enum class BadMode : std::uint8_t { Ignore = 0, Keep = 1, Auto = 2 };

// Put in front of every ORIGIN and HUBORIGIN text.
inline constexpr std::string_view taglineText = " \xFE QTOSS " QTOSS_VERSION " \xFE ";

// The two texts with a real limit: a name fills a QWK header field, an origin
// line (the tagline included) is what the origin-line convention allows.
// Longer ones are cut, and the cut is logged.
inline constexpr std::size_t maxNameSetting = 25;
inline constexpr std::size_t maxOriginLine = 72;
// The width of a text kept whole: paths, base ids and commands have no DOS
// length limit on the host.
inline constexpr std::size_t wholeText = std::string_view::npos;
inline constexpr std::size_t maxImportFiles = 25;
inline constexpr std::int32_t defaultMaxDupes = 10000;
inline constexpr std::size_t originLineCount = 5;
inline constexpr std::int32_t defaultLockWaitSeconds = 60;
inline constexpr std::int32_t defaultUnpackLimitMb = 2048;

struct TosserSettings {
  std::string sysopName;
  std::string hubSysopName;
  std::string qwkPath;
  std::string repPath;
  std::string workPath;
  std::string importBaseId;
  bool dupeCheck = true;
  bool convertIncoming = false;
  bool convertOutgoing = false;
  ArchiverCommands archivers;
  // Index 0 is unused; 1 to 5 as the conference lines number them.
  std::array<std::string, originLineCount + 1> originLines;
  std::array<std::string, originLineCount + 1> hubOriginLines;
  BadMode badMode = BadMode::Ignore;
  std::string autoJamPath;
  std::string badBaseId;
  std::int32_t maxDupes = defaultMaxDupes;
  bool encryptOn = false;
  std::string encryptDir;
  std::string encryptMask = "*.*";
  bool upperCaseNames = false;
  // OPTION=QWKE: the hub reads QWKE lines (To:, From:, Subject:) and its
  // network's @MSGID / @REPLY lines, not 0xFF extended lines.
  bool qwke = false;
  ArchiverKind replyArchiver = ArchiverKind::Zip;
  std::vector<std::string> importFiles;  // at most maxImportFiles
  // How long a second run waits for the run lock.
  std::int32_t lockWaitSeconds = defaultLockWaitSeconds;
  // Most bytes, in megabytes, the built-in unpacker writes for one packet.
  std::int32_t unpackLimitMb = defaultUnpackLimitMb;

  bool operator==(const TosserSettings&) const = default;
};

// Where configuration lines go while a file is read.
struct SettingsTarget {
  TosserSettings& settings;
  ConferenceTable& conferences;
  // Null when no RemoteAccess tables are loaded: numeric base references then
  // resolve to an empty base id.
  const RaAreaTable* raAreas = nullptr;
  // One line for the log about input that was skipped; may be empty.
  std::function<void(const std::string&)> notice;
  // Called with the new limit whenever a MAXDUPES line is read; may be empty.
  std::function<void(std::int32_t)> maxDupesChanged;
  // The texts of the cut notices already given, so that a run gives each one
  // once over both files; null: every cut gives its notice.
  std::set<std::string>* cutsNoticed = nullptr;
};

// One configuration key. Keys are recognised by the upper-cased first letter
// of the text before "=", a few also by the second letter; the rest of the
// key is not looked at. A first letter no row has makes a conference line.
struct SettingLine;
struct ConfigKey {
  // What the editor writes of a key into a file.
  enum class Written : std::uint8_t {
    Never,     // read only
    Always,    // a line on every save
    WhenSet,   // a line only when the setting is not its default (NAME: when the hub
               // SysOp differs; ENCRYPT: when on)
    PerEntry,  // one line per entry that is set (ORIGIN and HUBORIGIN 1 to 5, each
               // OPTION, each IMPORT file); none when there are none
  };
  std::string_view text;  // as the files spell it
  char first;             // upper-cased first letter that selects the key
  char second;            // upper-cased second letter it needs too; '\0' for any
  std::size_t width;      // characters kept of each text of the value; 0: no text;
                          // wholeText: all of it (a narrower one is a real limit,
                          // and a cut to it gives a notice)
  std::string TosserSettings::*field;  // the setting, for a key whose value is one text
  Written inSharedFile;   // QTOSS.CFG
  Written inHubFile;      // <bbsid>.CFG, before its conference lines
  void (*apply)(const SettingLine& line, SettingsTarget& target);
};

// Every key, in the order the editor writes them (each file takes the rows
// it writes, in this order).
std::span<const ConfigKey> configKeys();
// The row a key selects; null when its first letter has rows but none for its
// second letter (such a line is ignored), or when no row has its first letter.
const ConfigKey* findConfigKey(std::string_view key);

// How the tosser reads the values of a few keys, for the editor to read them
// the same way.
// DUPECHECK: on for ON, or a value starting with Y, in any case.
bool readDupeCheck(std::string_view value);
// CNV: the first letter (any case) names the conversion, I incoming or O
// outgoing; the answer after the first comma starts with Y (on) or N (off),
// anything else leaves the conversion as it was.
struct ConversionValue {
  enum class Which : std::uint8_t { None, Incoming, Outgoing } which = Which::None;
  bool hasAnswer = false;
  bool on = false;
};
ConversionValue readConversion(std::string_view value);
// BAD: the first letter of the value (any case), I IGNORE, A AUTO (which takes
// the path after the first comma), anything else KEEP.
BadMode readBadMode(std::string_view value);
// A conference line's value, "base id,origin number[,x]", taken apart.
struct ConferenceValue {
  std::string_view baseId;      // before the first comma; the whole value without one
  bool hasComma = false;        // an origin number field follows the base id
  std::string_view originText;  // between the first and the second comma
  bool leaveUnsent = false;     // a third field follows (any text, even none)
  std::string_view unsentText;  // after the second comma
};
ConferenceValue splitConferenceValue(std::string_view value);

// Applies one configuration line (without its line end). Lines that mean
// nothing are skipped; lines past a table's limit are skipped with a notice.
void applySettingLine(std::string_view line, SettingsTarget& target);

// bbsId + ".CFG" in the current directory, line by line into target. The
// file must exist; its open or read error comes back otherwise.
DosCode readSettingsFile(DosServices& dos, std::string_view bbsId, SettingsTarget& target);

// bbsId + ".CNF": a count line, then "number name" lines. Malformed entries
// and entries past the table's room are skipped, with a notice.
DosCode readConferenceNames(DosServices& dos, std::string_view bbsId, ConferenceNameTable& names,
                            const std::function<void(const std::string&)>& notice = {});
// The same over the file's text.
void parseConferenceNames(std::string_view text, ConferenceNameTable& names,
                          const std::function<void(const std::string&)>& notice = {});

// Appends "number=baseId,1" and CR LF to bbsId + ".CFG", starting a new line
// first when the file does not end with one.
DosCode appendConferenceLine(DosServices& dos, std::string_view bbsId, std::uint16_t conference,
                             std::string_view baseId);

}  // namespace qtoss
