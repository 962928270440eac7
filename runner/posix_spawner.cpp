/*
 * Runs a program with its three standard streams optionally redirected, and waits for it to end.
 * The redirection files are opened first, then duplicated onto descriptors 0 to 2 in the child,
 * and closed in the parent once the spawn call returns. The result combines a failure flag, if
 * any, with an exit code, signal number or DOS error in the bits of exitCodeMask.
 */
#include "runner/posix_spawner.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include "platform/dos_code.h"

extern char** environ;

namespace qtoss {
namespace {

RunResult withCode(RunResult base, int err) {
  return static_cast<RunResult>(base | (codeValue(dosCodeFromErrno(err)) & run::exitCodeMask));
}

// Opens the file a stream is sent to; -1 when the stream is inherited.
int openRedirect(const StreamRedirect& r, bool forInput, int& err) {
  // The separate err is needed because -1 is also the normal answer for an inherited stream.
  err = 0;
  if (r.kind == StreamRedirect::Kind::Inherit) return -1;
  const char* path = r.kind == StreamRedirect::Kind::NullDevice ? "/dev/null" : r.hostPath.c_str();
  // The child loses this descriptor on exec and keeps just the copy made by dup2, which does not
  // carry the flag.
  int flags = O_CLOEXEC;
  if (forInput) {
    flags |= O_RDONLY;
  } else {
    flags |= O_WRONLY | O_CREAT | (r.append ? O_APPEND : O_TRUNC);
  }
  int fd = ::open(path, flags, 0666);
  if (fd < 0) err = errno;
  return fd;
}

}  // namespace

RunResult PosixSpawner::run(const SpawnRequest& request) {
  const std::array<const StreamRedirect*, 3> streams{&request.input, &request.output,
                                                     &request.error};
  std::array<int, 3> fds{-1, -1, -1};
  auto closeAll = [&fds] {
    for (int& fd : fds) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  };
  for (std::size_t i = 0; i < streams.size(); ++i) {
    int err = 0;
    fds[i] = openRedirect(*streams[i], i == 0, err);
    if (err != 0) {
      closeAll();
      return withCode(run::badRedirection, err);
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // A stream left at -1 gets no action, so the child shares the parent's.
    if (fds[i] >= 0) posix_spawn_file_actions_adddup2(&actions, fds[i], static_cast<int>(i));
  }

  std::vector<char*> argv;
  // Two extra slots hold the program name in front and the closing null pointer.
  argv.reserve(request.args.size() + 2);
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const std::string& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, request.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  closeAll();
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return withCode(run::execFailed, rc);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal handled by the parent can interrupt the wait, which is then simply repeated.
    if (errno != EINTR) return withCode(run::execFailed, errno);
  }
  if (WIFEXITED(status)) return static_cast<RunResult>(WEXITSTATUS(status) & run::exitCodeMask);
  if (WIFSIGNALED(status)) {
    return static_cast<RunResult>(run::killed | (WTERMSIG(status) & run::exitCodeMask));
  }
  return run::killed;
}

bool PosixSpawner::canExecute(const std::string& hostPath) const {
  struct stat st {};
  // Directories can carry execute permission too, hence the test for a regular file.
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(hostPath.c_str(), X_OK) == 0;
}

}  // namespace qtoss
