// Loading and saving one hub's configuration, <bbs>.CFG (with <bbs>.CNF, its
// conference names), in the current directory. These are the file halves of
// the BBS menu's commands; the commands themselves ask for the name and show
// what comes back here.
//
// A <bbs>.CFG is read line by line, "KEY=value", the key chosen by its first
// letter (upper-cased): N NAME, O ORIGIN (OP: OPTION), H HUBORIGIN, M
// MAXDUPES, K KEEPBAD, E ENCRYPT, B BAD, I IMPORT, and a key that is a
// number makes a conference line. BAD's mode and a conference line's fields
// (base id, origin number, the third field that leaves its messages unsent)
// are taken apart by the tosser's own readers, and the words and the third
// field the sysop wrote go back as they were. A line the editor does not take
// (another key, a comment, a line past a table's room) is kept and written
// back, as it was, after the conference lines, so that a save never drops
// what the sysop wrote by hand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "editor/editor_config.h"
#include "platform/dos_services.h"

namespace qtoss::editor {

// What a BBS command has to tell the sysop.
struct BbsOutcome {
  // False when a file could not be read or written: the configuration in
  // memory is as it was, and nothing was written.
  bool done = true;
  // For the error box, in order: ".CNF not found", ".CFG not found", what
  // was cut or left out, why a file failed.
  std::vector<std::string> messages;
};

// A BBS name names files in the configuration directory: it may not hold a
// directory separator or a drive colon. (Empty is a name too.)
bool isBbsName(std::string_view name);
// The outcome of a command given a name that isBbsName refuses.
BbsOutcome notABbsName(std::string_view name);

struct BbsLoad : BbsOutcome {
  // <bbs>.CFG was there (and read): the BBS name label shows the new name.
  bool cfgFound = false;
};

// Makes bbsName (cut to maxBbsName) the current BBS and reads its files:
// the conference list and the import list are emptied, <bbs>.CNF replaces the
// conference names (kept when it is missing), <bbs>.CFG gives the settings,
// the import list and the conference list. A setting the file does not name
// keeps its value, except where leaving the line out is how a save says
// "none": no NAME line gives the hub SysOp the SysOp's name, and no ORIGIN,
// HUBORIGIN, ENCRYPT or OPTION line means empty lines, decryption off, no
// upper-casing, ZIP replies and no QWKE; and no BAD, KEEPBAD or MAXDUPES
// line (keys a save always writes) gives what qtoss then reads: the line of
// QTOSS.CFG, or qtoss's default.
BbsLoad loadBbsConfig(DosServices& dos, std::string_view bbsName, EditorConfig& config);

// The text of <bbs>.CFG for config: the settings in the order of the
// tosser's key table (NAME only when the hub SysOp differs; the non-empty
// ORIGIN and HUBORIGIN lines; BAD, KEEPBAD and MAXDUPES always; ENCRYPT only
// when decryption is on; one OPTION line per option; the IMPORT lines), one
// conference line per row in list order, then the kept lines. CR LF ends.
std::string bbsConfigText(const EditorConfig& config);

// Writes <bbs>.CFG (replacing the old file as a whole). <bbs>.CNF is not
// written here. REQUIRES: the BBS name is not empty (the command asks first).
BbsOutcome saveBbsConfig(DosServices& dos, const EditorConfig& config);

// Whether bbsConfigText writes the key of the tosser's table spelled key. Every
// key the tosser's table has written into <bbs>.CFG must be one.
bool writesHubKey(std::string_view key);

}  // namespace qtoss::editor
