// qbase: the sysop's window into any message base, by its base id.
//
//   qbase list BASEID [--json]      one line per message
//   qbase show BASEID N [--json]    header fields, control lines and text
//   qbase post BASEID --from NAME --to NAME --subject TEXT [--create]
//              [--private] [--local] [--received] [--echo|--net]
//              [--orig ADDR] [--dest ADDR]        text from standard input;
//                                   prints the new message's number
//   qbase check BASEID [--repair]   structure check, non-zero when damaged;
//                                   --repair first sets right the counters
//                                   and what else the files show how to mend
//   qbase --help, qbase --version
//
// post refuses a base that does not exist unless --create is given.
//
// Exit codes: 0 done (check: no damage), 1 the base is missing, damaged or
// an operation failed, 2 wrong use. Errors are one line on stderr.
// Texts are stored as code page 437 and shown as UTF-8.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "msgbase/shared_file.h"

namespace qtoss::qbase {

inline constexpr int exitOk = 0;
inline constexpr int exitFailed = 1;
inline constexpr int exitUsage = 2;

// args without the program name.
int run(const std::vector<std::string>& args, SharedFiles& files, std::istream& in,
        std::ostream& out, std::ostream& err);

}  // namespace qtoss::qbase
