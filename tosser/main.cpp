// qtoss BBSID [/I]: the tosser's program.
#include <iostream>
#include <memory>

#include "platform/posix_dos.h"
#include "runner/posix_spawner.h"
#include "tosser/ansi_console.h"
#include "tosser/driver.h"
#include "tosser/tossing_pipeline.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  qtoss::PosixDos dos;
  std::unique_ptr<qtoss::AnsiConsole> console;
  if (qtoss::standardOutputIsTerminal()) console = std::make_unique<qtoss::AnsiConsole>(std::cout);
  qtoss::PosixSpawner spawner;
  qtoss::TossingPipeline pipeline(dos, spawner);
  return qtoss::qtossProgram(args, dos, pipeline, console.get(), std::cout, std::cerr);
}
