/*
 * Turns a program name and a command tail into one spawned child or one in-process archiver run.
 * runProgram settles whether the tail is for the command processor, takes the redirections out,
 * and splits the rest into words twice, as written and with host paths. Tails for the processor go
 * to interpret, which reads the switches and "/c" itself; other programs go straight to start. The
 * processor's path and switches are kept between runs, so findCommandProcessor has to come before
 * the code that reads them.
 */
#include "runner/run_program.h"

#include <memory>

#include "runner/find_program.h"

namespace qtoss {
namespace {

constexpr std::size_t maxProcessorArgs = 128;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isSlashC(std::string_view w) { return w == "/c" || w == "/C"; }

RunResult notFoundCode(std::int16_t kind) {
  return static_cast<RunResult>(run::notFound | static_cast<RunResult>(-kind));
}

RunResult withCode(RunResult base, DosCode code) {
  return static_cast<RunResult>(base | (codeValue(code) & run::exitCodeMask));
}

}  // namespace

// A path once found is kept for the Runner's lifetime, so a later change of COMSPEC has no effect
// here; after a failed search the next call tries again.
void Runner::findCommandProcessor() {
  if (!processorPath_.empty()) return;
  processorArgs_.clear();
  const std::string comspec = dos_.getEnv("COMSPEC");
  std::string_view value = comspec;
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  if (!value.empty()) {
    // A slash separates directories on the host, so only the other
    // delimiters end the processor's name.
    std::size_t cut = value.find_first_of(";,=+\"[]|<> \t");
    std::string path(value.substr(0, cut));
    if (cut != std::string_view::npos) {
      // Starts at the delimiter itself. With "C:\DOS\COMMAND.COM /E:1024" the cut is at 18, rest
      // is " /E:1024", and the stored switches become "/E:1024 ", whose last blank keeps them
      // apart from the tail they are put in front of.
      std::string_view rest = value.substr(cut, maxProcessorArgs);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      processorArgs_ = rest;
      if (!processorArgs_.empty()) processorArgs_ += ' ';
    }
    if (findExecutable(dos_, spawner_, path, false) != exeKind::notFound) {
      processorPath_ = path;
      return;
    }
  }
  // Switches read from a COMSPEC whose program was not found must not be passed to COMMAND.COM.
  processorArgs_.clear();
  std::string path = "COMMAND.COM";
  if (findExecutable(dos_, spawner_, path, false) != exeKind::notFound) processorPath_ = path;
}

RunResult Runner::runProgram(std::string_view program, std::string_view tail, SwapMethods methods,
                             std::uint16_t needed) {
  return runProgram(program, CommandTail(tail), methods, needed);
}

RunResult Runner::runProgram(std::string_view program, CommandTail tail, SwapMethods,
                             std::uint16_t) {
  builtinProblem_.clear();
  builtinPkzipRan_ = false;
  findCommandProcessor();
  std::string name(trimmed(program));
  const std::string comspec(trimmed(dos_.getEnv("COMSPEC")));
  // The whole COMSPEC value is compared, switches included, before any lookup; the test against
  // processorPath_ below catches the processor named by its path alone.
  bool viaProcessor = name.empty() || (!comspec.empty() && name == comspec);
  if (!viaProcessor) {
    std::int16_t kind = findExecutable(dos_, spawner_, name, true);
    if (kind <= exeKind::notFound) return notFoundCode(kind);
    if (kind == exeKind::batch) {
      // Each call puts its piece at the front, so they run in reverse: the tail "one two" for
      // C:\JOB.BAT ends as "/c C:\JOB.BAT one two". The name goes in as an argument so that blanks
      // in it cannot split it.
      tail.prepend(" ").prependArgument(name).prepend("/c ");
      viaProcessor = true;
    } else if (!processorPath_.empty() && name == processorPath_) {
      viaProcessor = true;
    }
  }
  if (viaProcessor) tail.prepend(processorArgs_);

  Redirections redirections;
  if (!tail.takeRedirections(redirections)) return run::badRedirection;
  // The redirections have to be out before the split, or operators and file names would become
  // arguments. Both lists have the same length, since mapping changes a path but adds no word, and
  // interpret relies on that to use one index for both.
  const std::vector<std::string> words = tail.words();
  std::vector<std::string> hostWords =
      tail.words([this](std::string_view p) { return hostPathOf(p); });
  if (viaProcessor) return interpret(words, hostWords, redirections);
  return start(name, std::move(hostWords), redirections);
}

// A path as an external program needs it; a trailing separator is kept, as
// archivers tell a target directory by it.
std::string Runner::hostPathOf(std::string_view path) {
  std::string host = dos_.hostPath(path);
  if (!path.empty() && (path.back() == '\\' || path.back() == '/') &&
      (host.empty() || host.back() != '/')) {
    host += '/';
  }
  return host;
}

// Reads a command processor's arguments the way the processor would: its
// own switches, then "/c", the program and the program's arguments.
RunResult Runner::interpret(const std::vector<std::string>& words,
                            const std::vector<std::string>& hostWords,
                            const Redirections& redirections) {
  std::size_t i = 0;
  while (i < words.size() && !words[i].empty() && words[i][0] == '/' && !isSlashC(words[i])) ++i;
  if (i == words.size() || !isSlashC(words[i])) {
    if (processorPath_.empty()) return run::noCommandProcessor;
    return start(processorPath_, hostWords, redirections);
  }
  if (i + 1 == words.size()) return run::ok;

  std::string program = words[i + 1];
  const auto first = static_cast<std::ptrdiff_t>(i + 2);
  const std::vector<std::string> args(words.begin() + first, words.end());
  const std::vector<std::string> hostArgs(hostWords.begin() + first, hostWords.end());
  const std::optional<zip::ZipTool> tool = zip::builtinZipTool(program);
  std::int16_t kind = findExecutable(dos_, spawner_, program, true);
  // Must come before the not-found return, since a missing PKZIP is served here. The built-in tool
  // gets args rather than hostArgs because it runs on dos_ and not as a host program.
  if (tool && (kind <= exeKind::notFound || zip::hasPassword(args))) {
    return runBuiltinZip(*tool, args, redirections);
  }
  if (kind <= exeKind::notFound) return notFoundCode(kind);
  if (kind == exeKind::batch) {
    if (processorPath_.empty()) return run::noCommandProcessor;
    // The words before "/c" were skipped above, so COMSPEC's switches are put back from
    // processorArgs_; the child gets, say, /E:1024, /c, the batch file's host path and then its
    // arguments.
    std::vector<std::string> batchArgs = CommandTail(processorArgs_).words();
    batchArgs.push_back("/c");
    batchArgs.push_back(dos_.hostPath(program));
    batchArgs.insert(batchArgs.end(), hostArgs.begin(), hostArgs.end());
    return start(processorPath_, std::move(batchArgs), redirections);
  }
  return start(program, hostArgs, redirections);
}

// A leading ">" is the parser's append mark and not part of the name: ">log.txt" appends to
// log.txt. It is cut off before the null device test, so ">>NUL" is the null device too. An empty
// name leaves the stream inherited.
StreamRedirect Runner::streamFor(const std::string& name) {
  StreamRedirect r;
  if (name.empty()) return r;
  std::string_view n = name;
  if (n.front() == '>') {
    r.append = true;
    n.remove_prefix(1);
  }
  if (isNullDevice(n)) {
    r.kind = StreamRedirect::Kind::NullDevice;
  } else {
    r.kind = StreamRedirect::Kind::File;
    r.hostPath = dos_.hostPath(n);
  }
  return r;
}

RunResult Runner::start(const std::string& program, std::vector<std::string> args,
                        const Redirections& redirections) {
  SpawnRequest request;
  request.program = dos_.hostPath(program);
  request.args = std::move(args);
  request.input = streamFor(redirections.input);
  request.output = streamFor(redirections.output);
  request.error = streamFor(redirections.error);
  return spawner_.run(request);
}

// The built-in archiver writes nothing to the standard streams, but the
// redirection files are opened all the same, so that a bad one fails as it
// would for a child.
RunResult Runner::runBuiltinZip(zip::ZipTool tool, const std::vector<std::string>& args,
                                const Redirections& redirections) {
  builtinPkzipRan_ = tool == zip::ZipTool::Pkzip && !zip::hasPassword(args);
  auto openOne = [this](const std::string& name, bool forInput) -> DosCode {
    if (name.empty()) return DosCode::Ok;
    std::string_view n = name;
    const bool append = n.front() == '>';
    if (append) n.remove_prefix(1);
    if (isNullDevice(n)) return DosCode::Ok;
    std::unique_ptr<DosFile> f;
    if (forInput) return dos_.open(n, OpenMode{Access::Read, Share::DenyNone}, f);
    // A file that opens for appending is left as it is; create is reached when this open fails or
    // no appending was asked for.
    if (append && isOk(dos_.open(n, OpenMode{Access::ReadWrite, Share::DenyNone}, f))) {
      return DosCode::Ok;
    }
    return dos_.create(n, f);
  };
  for (auto [name, input] : {std::pair{&redirections.input, true},
                             std::pair{&redirections.output, false},
                             std::pair{&redirections.error, false}}) {
    if (DosCode c = openOne(*name, input); !isOk(c)) return withCode(run::badRedirection, c);
  }
  const int status = zip::runBuiltinZip(dos_, tool, args, unpackLimits_, &builtinProblem_);
  return static_cast<RunResult>(status & run::exitCodeMask);
}

}  // namespace qtoss
