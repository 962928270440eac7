// qtoss BBSID [/I]: the tosser's program.
#include <iostream>
#include <memory>
#include <optional>

#include "platform/posix_dos.h"
#include "runner/posix_spawner.h"
#include "tosser/ansi_console.h"
#include "tosser/driver.h"
#include "tosser/tossing_pipeline.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  qtoss::PosixDos dos;
  // Stays null for TerminalKind::None, and the driver is then handed a null console.
  std::unique_ptr<qtoss::Console> console;
  const std::optional<qtoss::TerminalSize> size = qtoss::standardOutputSize();
  switch (qtoss::terminalKindFor(qtoss::standardOutputIsTerminal(), dos.getEnv("TERM"), size)) {
    case qtoss::TerminalKind::None: break;
    case qtoss::TerminalKind::Line:
      // When the terminal's size is unknown, the line width falls back to screenColumns.
      console = std::make_unique<qtoss::LineConsole>(
          std::cout, size ? size->columns : qtoss::screenColumns);
      break;
    case qtoss::TerminalKind::Full: console = std::make_unique<qtoss::AnsiConsole>(std::cout); break;
  }
  qtoss::PosixSpawner spawner;
  // Built over dos and spawner, which are declared earlier and therefore destroyed after it.
  qtoss::TossingPipeline pipeline(dos, spawner);
  return qtoss::qtossProgram(args, dos, pipeline, console.get(), std::cout, std::cerr);
}
