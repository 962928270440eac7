// The configuration the editor works on: one instance for the whole run,
// read from and written to QTOSS.CFG (the global part) and to <bbs>.CFG and
// <bbs>.CNF (the part of the hub being edited). Every dialog copies its
// values in, runs, and copies them back; files are touched only by the load
// and save commands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tosser/archiver_commands.h"
#include "tosser/conference_table.h"
#include "tosser/config.h"

namespace qtoss::editor {

// Widths the editor keeps of each text. Paths, base ids, archiver commands and
// the encrypted-mail texts hold host paths, which have no DOS length limit:
// they are kept whole, as the tosser reads them. The others are real limits
// of the files or of the QWK fields they end up in.
inline constexpr std::size_t maxHostText = wholeText;      // paths, base ids, commands
inline constexpr std::size_t maxSysopText = 72;            // SysOp, hub SysOp
inline constexpr std::size_t maxImportBaseId = wholeText;  // a base id like any other
inline constexpr std::size_t maxOriginText = 72;     // each origin and hub origin line
inline constexpr std::size_t maxBbsName = 8;         // <bbs> of <bbs>.CFG
inline constexpr std::size_t maxEditorImportFiles = 25;
inline constexpr std::size_t maxImportName = 20;
inline constexpr std::size_t maxConferenceRows = 400;
inline constexpr std::size_t maxEditorConferenceNames = maxConferenceNames;  // 1024
inline constexpr std::size_t maxConferenceNameText = maxConferenceName;      // 15
// A conference row as the Conferences list shows it: the name padded to
// conferenceRowNameWidth, then the base id, at most conferenceRowWidth in all.
inline constexpr std::size_t conferenceRowNameWidth = 17;
inline constexpr std::size_t conferenceRowWidth = 60;
inline constexpr std::size_t editorOriginLineCount = originLineCount;  // 5
// Bounds of "Duplicate records to keep" in its dialog.
inline constexpr std::int32_t minDupesToKeep = 0;
inline constexpr std::int32_t maxDupesToKeep = 10000;

inline constexpr std::string_view defaultSysopName = "SYSOP";
inline constexpr std::string_view defaultImportBaseId = "1";
inline constexpr std::string_view defaultQwkPath = "C:\\QWK\\";
inline constexpr std::string_view defaultRepPath = "C:\\REP\\";
inline constexpr std::string_view defaultWorkPath = "C:\\!HOLD\\";
inline constexpr std::string_view defaultBadBaseId = "JC:\\MSGS\\BAD";
inline constexpr std::string_view defaultAutoJamPath = "C:\\MSGS\\";

// The settings QTOSS.CFG holds. The hub SysOp name is kept here too (NAME
// sets both names) but is written only into <bbs>.CFG.
struct GlobalPart {
  std::string sysopName;     // maxSysopText; "SYSOP" when QTOSS.CFG is absent
  std::string hubSysopName;  // maxSysopText
  std::string importBaseId{defaultImportBaseId};
  bool convertIncoming = true;
  bool convertOutgoing = true;
  bool dupeCheck = true;     // "Kill DUPLICATE Messages"
  std::string qwkPath;       // the three paths: defaults when QTOSS.CFG is absent
  std::string repPath;
  std::string workPath;
  ArchiverCommands archivers;  // each text maxHostText
  // Lines of QTOSS.CFG the editor does not edit (LOCKWAIT, UNPACKLIMIT, a
  // hub key, a comment), written back after the editor's own lines.
  std::vector<std::string> keptLines;

  bool operator==(const GlobalPart&) const = default;
};

// One row of the hub's conference map as the editor lists it.
struct ConferenceMapping {
  ConferenceMapping() = default;
  ConferenceMapping(std::string base, std::uint16_t number, std::uint8_t origin,
                    std::optional<std::string> unsent = std::nullopt)
      : baseId(std::move(base)),
        conference(number),
        originNumber(origin),
        leaveUnsent(std::move(unsent)) {}

  std::string baseId;             // maxHostText
  std::uint16_t conference = 0;   // the hub's conference number
  std::uint8_t originNumber = 1;  // 1 to 5; a file may give 0 (no origin line chosen)
  // The line's third field, as the file spelled it: when there is one, the
  // tosser never marks the conference's messages Sent. Kept through every
  // edit of the row.
  std::optional<std::string> leaveUnsent;

  bool operator==(const ConferenceMapping&) const = default;
};

// The hub being edited: <bbs>.CFG and <bbs>.CNF.
struct BbsPart {
  std::string bbsName;  // maxBbsName; empty until a hub is loaded or created
  // Index 0 is origin line 1.
  std::array<std::string, editorOriginLineCount> originLines;
  std::array<std::string, editorOriginLineCount> hubOriginLines;
  BadMode badMode = BadMode::Auto;
  // BAD's mode word as the file spelled it ("auto", "Keep"); written back
  // while it still names badMode, so a save that did not change the mode
  // keeps the sysop's word.
  std::string badModeText;
  std::string badBaseId{defaultBadBaseId};      // maxHostText
  std::string autoJamPath{defaultAutoJamPath};  // maxHostText
  // A hub starts with the tosser's own history size, so that one set up in the
  // editor alone does not run without duplicate history.
  std::int32_t maxDupes = defaultMaxDupes;
  bool decryptEnabled = false;
  std::string encryptPath;  // maxHostText
  std::string encryptMask;  // maxHostText
  bool upperCaseNames = false;
  ArchiverKind replyArchiver = ArchiverKind::Zip;
  // OPTION=QWKE: the hub speaks the extended QWK dialect.
  bool qwke = false;
  std::vector<std::string> importFiles;          // at most maxEditorImportFiles of maxImportName
  std::vector<ConferenceMapping> conferences;    // at most maxConferenceRows, list order
  ConferenceNameTable conferenceNames;           // <bbs>.CNF, file order
  // Lines of <bbs>.CFG the editor does not edit (other keys, comments, lines
  // past a table's room), written back as they were after the conference lines.
  std::vector<std::string> keptLines;

  bool operator==(const BbsPart& o) const;
};

struct EditorConfig {
  GlobalPart global;
  BbsPart bbs;

  bool operator==(const EditorConfig&) const = default;
};

// The values of a fresh start: what start-up sets before it looks for
// QTOSS.CFG. The values that only a missing QTOSS.CFG sets are left empty.
EditorConfig startupConfig();
// What start-up adds when there is no QTOSS.CFG: SysOp "SYSOP", the three
// default paths, ZIP replies, no upper-casing, both SysOp conversions on.
void applyNoGlobalFileDefaults(EditorConfig& config);

// text cut to width: the one way a value is stored into the configuration.
std::string storedText(std::string_view text, std::size_t width);

}  // namespace qtoss::editor
