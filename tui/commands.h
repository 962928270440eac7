// Commands: what a button, a menu item or a status-line item asks for. The
// toolkit's own commands are below 100; an application numbers its own from
// 100 on.
#pragma once

#include <cstdint>

namespace qtoss::tui {

using Command = std::uint16_t;

inline constexpr Command cmNone = 0;
inline constexpr Command cmQuit = 1;      // end the program
inline constexpr Command cmMenu = 2;      // open the menu bar
inline constexpr Command cmClose = 3;     // a window's close control
inline constexpr Command cmValid = 4;     // the plain validity query, asked of nothing else
inline constexpr Command cmOk = 10;
inline constexpr Command cmCancel = 11;
inline constexpr Command cmYes = 12;
inline constexpr Command cmNo = 13;
inline constexpr Command cmDefault = 14;  // the default button is asked to press itself
// Broadcasts.
inline constexpr Command cmListItemSelected = 50;  // a list's item was chosen (double click)
inline constexpr Command cmChangeDir = 51;         // change-directory dialog: go into the chosen

inline constexpr Command firstApplicationCommand = 100;

}  // namespace qtoss::tui
