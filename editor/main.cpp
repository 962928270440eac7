// qtosscfg: the configuration editor's program.
#include <unistd.h>

#include <clocale>
#include <exception>
#include <iostream>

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
