/*
 * Checks that a writer respects a record lock held by another process. A forked child locks one
 * byte, and three pipes carry the steps in order: lock held, go ahead, verdict. The child is
 * needed because POSIX record locks do not conflict within one process.
 */
#include "testing/classic_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qtoss::testing {

bool nothingWrittenUnderClassicLock(const std::filesystem::path& lockFile, off_t offset,
                                    const std::filesystem::path& watched,
                                    const std::function<void()>& write) {
  struct stat before = {};
  if (stat(watched.c_str(), &before) != 0) return false;
  int held[2], release[2], result[2];
  if (pipe(held) != 0 || pipe(release) != 0 || pipe(result) != 0) return false;
  const pid_t kid = fork();
  if (kid < 0) return false;
  if (kid == 0) {
    const int fd = open(lockFile.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(2);
    char c = 'h';
    if (::write(held[1], &c, 1) != 1) _exit(3);
    if (read(release[0], &c, 1) != 1) _exit(4);
    // Gives the parent time to enter write() while the lock is still held. The size is compared
    // before unlocking, so a writer that waits its turn passes.
    usleep(300'000);
    struct stat st = {};
    const char verdict =
        stat(watched.c_str(), &st) == 0 && st.st_size == before.st_size ? 'y' : 'n';
    lock.l_type = F_UNLCK;
    (void)fcntl(fd, F_SETLK, &lock);
    if (::write(result[1], &verdict, 1) != 1) _exit(5);
    _exit(0);
  }
  // Only the child writes to these, so a child that ends early ends the reads.
  close(held[1]);
  close(result[1]);
  close(release[0]);
  char c = 0;
  bool ok = read(held[0], &c, 1) == 1;
  if (ok) {
    // The byte goes out before write(), which may block until the child unlocks; the other order
    // would leave both sides waiting.
    ok = ::write(release[1], "g", 1) == 1;
    write();
  }
  char verdict = 0;
  ok = ok && read(result[0], &verdict, 1) == 1 && verdict == 'y';
  int status = 0;
  // waitpid comes first in the chain so that the child is reaped even when ok is already false.
  ok = waitpid(kid, &status, 0) == kid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  for (int fd : {held[0], release[1], result[0]}) close(fd);
  return ok;
}

}  // namespace qtoss::testing
