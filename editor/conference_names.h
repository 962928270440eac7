// The hub's conference names as the editor keeps them: <bbs>.CNF read and
// written, the lookup the conference dialogs focus their lists by, and the
// text of one row of the Conferences list.
//
// <bbs>.CNF: line 1 the number of entries, then one line per entry: the
// conference number in decimal, one blank, the name (at most 15 characters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor_config.h"
#include "platform/dos_services.h"

namespace qtoss::editor {

// Reads the text of a <bbs>.CNF into names (which is emptied first). Each
// entry line is a number and the rest of the line, without its leading and
// trailing blanks, cut to 15 characters. Entries past the table's room, lines
// without a number and a count the file does not hold are reported in
// problems, one line each; what could be read is kept.
void parseConferenceNameFile(std::string_view text, ConferenceNameTable& names,
                             std::vector<std::string>& problems);

// The text of <bbs>.CNF for names, CR LF line ends.
std::string conferenceNamesText(const ConferenceNameTable& names);

// bbsName + ".CNF" in the current directory, replaced as a whole.
DosCode writeConferenceNames(DosServices& dos, std::string_view bbsName,
                             const ConferenceNameTable& names);

// The position of the first entry with that conference number; 0 (the first
// position) when no entry has it, also when the table is empty.
std::size_t findConferenceName(const ConferenceNameTable& names, std::uint16_t conference);

// The name a row shows for conference: the name at findConferenceName's
// position, or the number in decimal when the table is empty.
std::string shownConferenceName(const ConferenceNameTable& names, std::uint16_t conference);

// One row of the Conferences list: the shown name padded with blanks to
// conferenceRowNameWidth, then the base id, cut to conferenceRowWidth.
std::string conferenceRow(const ConferenceNameTable& names, const ConferenceMapping& row);

}  // namespace qtoss::editor
