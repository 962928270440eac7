// The BBS menu's commands in the editor: Conferences (F4), Load (F7), Save
// (F8), New and Refresh Conference List, each asking what it needs, showing
// the busy window while files are read or written, and saying what went
// wrong in the error box. A file that cannot be read or written leaves the
// configuration in memory as it was.
#pragma once

#include "editor/editor_app.h"
#include "runner/spawner.h"

namespace qtoss::editor {

// Registers the commands with app; archivers that unpack the hub's packets
// are started through spawner. Both must outlive the app's run.
void registerBbsCommands(EditorApp& app, Spawner& spawner);

}  // namespace qtoss::editor
