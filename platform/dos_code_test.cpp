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
      {ENOENT, HostCall::Directory, DosCode::PathNotFound},
      {ENOTDIR, HostCall::Directory, DosCode::PathNotFound},
      {EACCES, HostCall::Directory, DosCode::AccessDenied},
      {EACCES, HostCall::Lock, DosCode::LockViolation},
      {EAGAIN, HostCall::Lock, DosCode::LockViolation},
      {ENOLCK, HostCall::Lock, DosCode::LockViolation},
      {EBADF, HostCall::Lock, DosCode::InvalidHandle},
      {EINVAL, HostCall::Sync, DosCode::Ok},
      {EROFS, HostCall::Sync, DosCode::Ok},
      {EIO, HostCall::Sync, DosCode::ReadFault},
      {EINTR, HostCall::Close, DosCode::Ok},
      {EIO, HostCall::Close, DosCode::ReadFault},
      {EINTR, HostCall::File, DosCode::GeneralFailure},
      {EINVAL, HostCall::File, DosCode::InvalidAccess},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dosCodeFromErrno(c.err, c.call), c.code)
        << "errno " << c.err << " call " << static_cast<int>(c.call);
  }
}

}  // namespace
}  // namespace qtoss
