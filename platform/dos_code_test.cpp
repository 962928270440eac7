#include "platform/dos_code.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace qtoss {
namespace {

TEST(DosCodeTest, NamesKnownAndUnknownCodes) {
  EXPECT_EQ(dosCodeName(DosCode::LockViolation), "LockViolation(33)");
  EXPECT_EQ(dosCodeName(DosCode::Ok), "Ok(0)");
  EXPECT_EQ(dosCodeName(DosCode{8888}), "DosCode(8888)");
  EXPECT_EQ(::testing::PrintToString(DosCode::FileNotFound), "FileNotFound(2)");
}

TEST(DosCodeTest, MapsErrnoToDosCodes) {
  struct Case {
    int err;
    DosCode code;
  };
  const Case cases[] = {
      {0, DosCode::Ok},
      {ENOENT, DosCode::FileNotFound},
      {ENOTDIR, DosCode::PathNotFound},
      {EMFILE, DosCode::TooManyOpenFiles},
      {ENFILE, DosCode::TooManyOpenFiles},
      {EACCES, DosCode::AccessDenied},
      {EPERM, DosCode::AccessDenied},
      {EROFS, DosCode::AccessDenied},
      {EISDIR, DosCode::AccessDenied},
      {ENOTEMPTY, DosCode::AccessDenied},
      {EBADF, DosCode::InvalidHandle},
      {ENOMEM, DosCode::NoMemory},
      {EAGAIN, DosCode::LockViolation},
      {EWOULDBLOCK, DosCode::LockViolation},
      {EEXIST, DosCode::FileExists},
      {ENOSPC, DosCode::DiskFull},
      {EXDEV, DosCode::NotSameDevice},
      {EPROTO, DosCode::GeneralFailure},
  };
  for (const Case& c : cases) EXPECT_EQ(dosCodeFromErrno(c.err), c.code) << "errno " << c.err;
}

}  // namespace
}  // namespace qtoss
