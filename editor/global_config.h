// QTOSS.CFG as the editor reads and writes it.
//
// Reading: the key is the first character of a line, compared as written
// (a key in lower case is not the editor's); the value is the text after the
// first "=" (the whole line when it has none). N NAME (with a comma the
// SysOp, then the hub SysOp; without, both), S and F the import base id, W
// the work path, Q the QWK path, R with E the REP path and with A the RAR
// commands, D the duplicate check (on for "ON" or a value starting with Y),
// C the SysOp conversions (IN or OUT, then YES after the comma), Z P A the
// ZIP, PAK and ARJ commands (pack before the comma, unpack after it). A
// setting the file does not name keeps its value.
//
// Writing: the twelve lines NAME, QWKPATH, REPPATH, WORKPATH, FILEIMPORT,
// DUPECHECK, CNV=IN, CNV=OUT, ZIP, PAK, ARJ, RAR, in the tosser's key order,
// then the kept lines; the file is replaced as a whole, never truncated in
// place.
#pragma once

#include <string>
#include <string_view>

#include "editor/editor_config.h"
#include "platform/dos_services.h"

namespace qtoss::editor {

inline constexpr std::string_view globalConfigName = "QTOSS.CFG";

// Applies the lines of text to config.
void parseGlobalConfig(std::string_view text, EditorConfig& config);
// Reads QTOSS.CFG from the current directory; its open or read error comes
// back, with config unchanged.
DosCode loadGlobalConfig(DosServices& dos, EditorConfig& config);

// The text of QTOSS.CFG for config, CR LF line ends.
std::string globalConfigText(const EditorConfig& config);
// Writes QTOSS.CFG in the current directory; on failure the old file stays
// as it was and the failing step's code comes back.
DosCode saveGlobalConfig(DosServices& dos, const EditorConfig& config);

}  // namespace qtoss::editor
