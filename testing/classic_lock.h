// Another program's lock, as the Unix builds of other message-base software
// take it: a classic POSIX record lock held by a process of its own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

namespace qtoss::testing {

// Forks a child that takes a classic write lock on the byte at offset of
// lockFile and holds it. Once it holds it, write() runs here; the child is
// told to let go just before, waits 300 ms (so a write that ignored the
// lock has happened by then), and checks whether watched still has the size
// it had before the lock was taken. True when nothing was written while the
// lock was held and the child ended cleanly.
bool nothingWrittenUnderClassicLock(const std::filesystem::path& lockFile, off_t offset,
                                    const std::filesystem::path& watched,
                                    const std::function<void()>& write);

}  // namespace qtoss::testing
