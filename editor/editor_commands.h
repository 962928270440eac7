// The editor's commands: one per menu item and status-line item.
#pragma once

#include "tui/commands.h"

namespace qtoss::editor {

using tui::Command;

// Edit commands hold 110 to 114 and BBS commands 120 to 129, each written as a literal. This one
// follows the toolkit's constant instead, so raising that constant moves cmChangeDir alone and
// could make it equal to one of the others. All values must stay distinct.
inline constexpr Command cmChangeDir = tui::firstApplicationCommand;  // Files
inline constexpr Command cmSysop = 110;                               // Edit
inline constexpr Command cmPaths = 111;
inline constexpr Command cmArchivers = 112;
inline constexpr Command cmLoadGlobal = 113;
inline constexpr Command cmSaveGlobal = 114;
inline constexpr Command cmConferences = 120;                         // BBS
inline constexpr Command cmBadMessages = 121;
inline constexpr Command cmOriginLines = 122;
inline constexpr Command cmOptions = 123;
inline constexpr Command cmImportFiles = 124;
inline constexpr Command cmEncryptedMail = 125;
inline constexpr Command cmLoadBbs = 126;
inline constexpr Command cmSaveBbs = 127;
inline constexpr Command cmNewBbs = 128;
inline constexpr Command cmRefreshConferences = 129;

}  // namespace qtoss::editor
