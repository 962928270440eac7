// qtosscfg: the configuration editor's program.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <exception>
#include <iostream>
#include <string_view>

#include "editor/bbs_commands.h"
#include "editor/editor_app.h"
#include "platform/posix_dos.h"
#include "runner/posix_spawner.h"
#include "tui/curses_terminal.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto code = qtoss::editor::commandLineOnly(args, std::cout, std::cerr)) return *code;
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::cerr << "qtosscfg: needs a terminal on standard input and output\n";
    return 1;
  }
  std::setlocale(LC_ALL, "");
  // The screen is drawn in UTF-8. A session without a locale (LANG unset,
  // as on a fresh server) would otherwise get question marks for every frame.
  if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
  qtoss::PosixDos dos;
  qtoss::PosixSpawner spawner;
  try {
    qtoss::tui::CursesTerminal terminal;
    qtoss::editor::EditorApp app(terminal, dos);
    qtoss::editor::registerBbsCommands(app, spawner);
    app.start();
    app.run();
  } catch (const std::exception& e) {
    // The terminal is back to normal here: its object is gone.
    std::cerr << "qtosscfg: " << e.what() << "\n";
    return 1;
  }
  if (int sig = qtoss::tui::CursesTerminal::stopSignal(); sig != 0) return 128 + sig;
  return 0;
}
