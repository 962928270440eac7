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
      {ELOOP, DosCode::LinkNotFollowed},
      {EPROTO, DosCode::GeneralFailure},
  };
  for (const Case& c : cases) EXPECT_EQ(dosCodeFromErrno(c.err), c.code) << "errno " << c.err;
}

// The same errno means another thing for some calls; everything else maps as for a file.
TEST(DosCodeTest, MapsErrnoByWhatTheCallWasDoing) {
  struct Case {
    int err;
    HostCall call;
    DosCode code;
  };
  const Case cases[] = {
      {ENOENT, HostCall::directory, DosCode::PathNotFound},
      {ENOTDIR, HostCall::directory, DosCode::PathNotFound},
      {EACCES, HostCall::directory, DosCode::AccessDenied},
      {EACCES, HostCall::lock, DosCode::LockViolation},
      {EAGAIN, HostCall::lock, DosCode::LockViolation},
      {ENOLCK, HostCall::lock, DosCode::LockViolation},
      {EBADF, HostCall::lock, DosCode::InvalidHandle},
      {EINVAL, HostCall::sync, DosCode::Ok},
      {EROFS, HostCall::sync, DosCode::Ok},
      {EIO, HostCall::sync, DosCode::ReadFault},
      {EINTR, HostCall::close, DosCode::Ok},
      {EIO, HostCall::close, DosCode::ReadFault},
      {EINTR, HostCall::file, DosCode::GeneralFailure},
      {EINVAL, HostCall::file, DosCode::InvalidAccess},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dosCodeFromErrno(c.err, c.call), c.code)
        << "errno " << c.err << " call " << static_cast<int>(c.call);
  }
}

}  // namespace
}  // namespace qtoss
