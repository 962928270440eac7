// QTOSS.CFG as the editor reads and writes it.
//
// Reading: as the tosser reads the file, so that a load and a save without an
// edit never change what the tosser does. Lines are read whole; the key is
// the text before the first "=", in any case, chosen by the tosser's key
// table (NAME, QWKPATH, REPPATH, WORKPATH, FILEIMPORT or S, DUPECHECK, CNV and
// the four archiver pairs are the editor's); DUPECHECK and CNV take their
// words as the tosser does. A key the file leaves out gets the tosser's
// default. Every other line (another key, a conference line, a comment, a line
// without "=") is kept as it was.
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
