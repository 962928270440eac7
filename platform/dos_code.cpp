#include "platform/dos_code.h"

#include <cerrno>
#include <ostream>
#include <string_view>

namespace qtoss {

namespace {

std::string_view knownName(DosCode c) {
  switch (c) {
    case DosCode::Ok: return "Ok";
    case DosCode::InvalidFunction: return "InvalidFunction";
    case DosCode::FileNotFound: return "FileNotFound";
    case DosCode::PathNotFound: return "PathNotFound";
    case DosCode::TooManyOpenFiles: return "TooManyOpenFiles";
    case DosCode::AccessDenied: return "AccessDenied";
    case DosCode::InvalidHandle: return "InvalidHandle";
    case DosCode::NoMemory: return "NoMemory";
    case DosCode::InvalidAccess: return "InvalidAccess";
    case DosCode::InvalidDrive: return "InvalidDrive";
    case DosCode::NotSameDevice: return "NotSameDevice";
    case DosCode::NoMoreFiles: return "NoMoreFiles";
    case DosCode::WriteProtected: return "WriteProtected";
    case DosCode::ReadFault: return "ReadFault";
    case DosCode::GeneralFailure: return "GeneralFailure";
    case DosCode::SharingViolation: return "SharingViolation";
    case DosCode::LockViolation: return "LockViolation";
    case DosCode::DiskFull: return "DiskFull";
    case DosCode::FileExists: return "FileExists";
    case DosCode::CannotMakeDir: return "CannotMakeDir";
    case DosCode::LinkNotFollowed: return "LinkNotFollowed";
    case DosCode::BadBoardNumber: return "BadBoardNumber";
    case DosCode::FileTooLarge: return "FileTooLarge";
  }
  return {};
}

}  // namespace

std::string dosCodeName(DosCode c) {
  std::string_view name = knownName(c);
  std::string out(name.empty() ? std::string_view("DosCode") : name);
  out += '(';
  out += std::to_string(codeValue(c));
  out += ')';
  return out;
}

DosCode dosCodeFromErrno(int err, HostCall call) {
  switch (call) {
    case HostCall::Directory:
      if (err == ENOENT || err == ENOTDIR) return DosCode::PathNotFound;
      break;
    case HostCall::Lock:
      if (err == EACCES || err == EAGAIN) return DosCode::LockViolation;
      break;
    case HostCall::Sync:
      if (err == EINVAL || err == EROFS) return DosCode::Ok;
      break;
    case HostCall::Close:
      if (err == EINTR) return DosCode::Ok;
      break;
    case HostCall::File:
      break;
  }
  switch (err) {
    case 0: return DosCode::Ok;
    case ENOENT: return DosCode::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return DosCode::PathNotFound;
    case ELOOP: return DosCode::LinkNotFollowed;
    case EMFILE:
    case ENFILE: return DosCode::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY: return DosCode::AccessDenied;
    case EBADF: return DosCode::InvalidHandle;
    case ENOMEM: return DosCode::NoMemory;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK:
    case ENOLCK: return DosCode::LockViolation;
    case EEXIST: return DosCode::FileExists;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return DosCode::DiskFull;
    case EXDEV: return DosCode::NotSameDevice;
    case EIO: return DosCode::ReadFault;
    case EINVAL: return DosCode::InvalidAccess;
    default: return DosCode::GeneralFailure;
  }
}

void PrintTo(DosCode c, std::ostream* os) { *os << dosCodeName(c); }

}  // namespace qtoss
