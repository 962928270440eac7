// The eight settings dialogs. Each copies its part of the configuration in
// (texts cut to their field's length), runs modally, and unless it ended
// with Cancel copies every field back as it stands, so a text longer than
// its field is stored cut once the dialog is left with OK. The Import
// dialog has no Cancel: however it ends, the import list becomes its
// non-empty fields from top to bottom, in upper case.
//
// Path, base-id and archiver-command fields take up to 255 characters (a
// longer text from the file is kept whole) and scroll in the width they are
// shown in; the other fields keep their own limits.
#pragma once

#include <cstddef>
#include <string_view>

#include "editor/editor_app.h"

namespace qtoss::editor {

// The command each dialog answers, with its title.
struct SettingsDialogInfo {
  Command command;
  const char* title;
};
inline constexpr SettingsDialogInfo settingsDialogs[] = {
    {cmSysop, "SysOp Options"},         {cmPaths, "Path Definitions"},
    {cmArchivers, "Archivers"},         {cmBadMessages, "Bad Message Handling"},
    {cmOriginLines, "Origin Lines"},    {cmOptions, "Options"},
    {cmImportFiles, "Import"},          {cmEncryptedMail, "Encrypted Mail"},
};

// Runs the dialog of command on app; false when command is none of them.
bool runSettingsDialog(EditorApp& app, Command command);
// Registers every settings dialog with app.
void registerSettingsDialogs(EditorApp& app);

// Paths, base ids and archiver commands hold host paths: their fields take
// this many characters, shown at the dialog's width and scrolling.
inline constexpr std::size_t pathFieldLength = 255;
// The room of such a field for value: a longer text the file gave is kept
// whole, so that OK alone never cuts it.
inline std::size_t hostFieldLength(std::string_view value) {
  return value.size() > pathFieldLength ? value.size() : pathFieldLength;
}

}  // namespace qtoss::editor
