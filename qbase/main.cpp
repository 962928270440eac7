/*
 * Runs qbase on the process's arguments, without the program name, and its standard streams.
 */
#include <iostream>

#include "platform/posix_dos.h"
#include "qbase/qbase.h"

int main(int argc, char** argv) {
  qtoss::PosixDos dos;
  qtoss::SharedFiles files(dos);
  return qtoss::qbase::run(std::vector<std::string>(argv + 1, argv + argc), files, std::cin,
                           std::cout, std::cerr);
}
