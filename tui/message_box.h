// The message box: a small modal dialog with a title saying what kind of
// message it is, the text (a line break starts a new line), and buttons.
#pragma once

#include <string_view>

#include "tui/commands.h"

namespace qtoss::tui {

class Program;

namespace messageFlags {
inline constexpr unsigned warning = 0x0000;
inline constexpr unsigned error = 0x0001;
inline constexpr unsigned information = 0x0002;
inline constexpr unsigned confirmation = 0x0003;
inline constexpr unsigned yesButton = 0x0100;
inline constexpr unsigned noButton = 0x0200;
inline constexpr unsigned okButton = 0x0400;
inline constexpr unsigned cancelButton = 0x0800;
}  // namespace messageFlags

// Runs the box centred on the desktop; returns the command of the button
// chosen (cmCancel for Esc).
Command messageBox(Program& program, std::string_view text, unsigned flags);

}  // namespace qtoss::tui
