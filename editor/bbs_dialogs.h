// The BBS menu's dialogs: the BBS name asked for, the Conferences list of
// one hub's conference rows, and Conference Data for one row.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "editor/editor_config.h"
#include "tui/commands.h"
#include "tui/program.h"

namespace qtoss::editor {

// The Conferences dialog's buttons; they end its run so that it can be run
// again over the changed list.
inline constexpr tui::Command cmConferenceEdit = 200;
inline constexpr tui::Command cmConferenceNew = 201;
inline constexpr tui::Command cmConferenceDelete = 202;

// Shows one text in the error box.
using ShowError = std::function<void(std::string_view)>;

// Asks for a BBS name (at most maxBbsName characters; the field starts
// empty). The text typed, or empty when the dialog ends with Cancel.
std::string askBbsName(tui::Program& program);

// Conference Data for row: its base id, its origin line, and its conference
// chosen from the hub's names (the list opens on findConferenceName of the
// row's number). With OK the row takes what was chosen and true comes back;
// with Cancel the row is as it was. Without names the row keeps its number.
bool editConference(tui::Program& program, const ConferenceNameTable& names,
                    ConferenceMapping& row);

// The Conferences dialog over the conference list: Edit opens Conference
// Data on the focused row, New on a fresh row (added at the end with OK),
// Delete removes the focused row at once. The dialog is run again after each
// of them, until OK or Esc. New on a full list says so through showError.
void conferencesDialog(tui::Program& program, EditorConfig& config, const ShowError& showError);

}  // namespace qtoss::editor
