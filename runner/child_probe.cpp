// A stand-in for an external program in tests: appends how it was started
// to the file named by QTOSS_PROBE_LOG ("argv0=", one "arg=" per argument,
// "stdin=" when QTOSS_PROBE_STDIN is set), writes one line to each output
// stream and exits with QTOSS_PROBE_EXIT (0 when unset).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  std::string record = std::string("argv0=") + argv[0] + "\n";
  for (int i = 1; i < argc; ++i) record += std::string("arg=") + argv[i] + "\n";
  if (std::getenv("QTOSS_PROBE_STDIN") != nullptr) {
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    record += "stdin=" + in + "\n";
  }
  record += "end\n";
  if (const char* log = std::getenv("QTOSS_PROBE_LOG")) {
    std::ofstream(log, std::ios::app) << record;
  }
  std::cout << "probe-out" << std::endl;
  std::cerr << "probe-err" << std::endl;
  const char* code = std::getenv("QTOSS_PROBE_EXIT");
  return code == nullptr ? 0 : std::atoi(code);
}
