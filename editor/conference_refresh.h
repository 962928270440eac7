// Taking the hub's conference list from its QWK packet: the packet
// <QWK path><bbs>.QWK is unpacked (by its first byte, with the configured
// unpack command, as the tosser unpacks) into a fresh directory of the
// editor's own inside the work path, its CONTROL.DAT gives the conference
// numbers and names, and the directory goes again with what was unpacked.
// Nothing the sysop keeps in the work path is touched.
#pragma once

#include <string_view>

#include "editor/bbs_config.h"
#include "editor/editor_config.h"
#include "platform/dos_services.h"
#include "runner/run_program.h"

namespace qtoss::editor {

// Replaces the conference names with those of the packet's CONTROL.DAT (the
// first maxEditorConferenceNames of them, said in messages when it holds
// more). No packet: nothing changes and nothing is said. A packet that
// cannot be unpacked or read, one without CONTROL.DAT, or a CONTROL.DAT that
// ends before its announced conferences: done is false, the reason is in
// messages and the names are as they were.
// REQUIRES: the BBS name is not empty.
BbsOutcome refreshConferenceNames(DosServices& dos, Runner& runner, EditorConfig& config);

// The Refresh command: refreshConferenceNames, then <bbs>.CNF written from
// the names in memory (also when there was no packet).
BbsOutcome refreshConferenceList(DosServices& dos, Runner& runner, EditorConfig& config);

// Starts a new BBS named bbsName: the names refreshed from its packet,
// <bbs>.CNF written, the conference list emptied; every other setting stays
// as shown. An empty name only empties the BBS name. When the refresh or the
// write fails, nothing changes. <bbs>.CFG is written by a save only.
BbsOutcome newBbs(DosServices& dos, Runner& runner, std::string_view bbsName, EditorConfig& config);

}  // namespace qtoss::editor
