#include "platform/dos_services.h"

namespace qtoss {

OpenMode OpenMode::fromDos(std::uint8_t mode) {
  OpenMode m;
  switch (mode & 0x07) {
    case 0: m.access = Access::Read; break;
    case 1: m.access = Access::Write; break;
    default: m.access = Access::ReadWrite; break;
  }
  switch ((mode >> 4) & 0x07) {
    case 0: m.share = Share::Compat; break;
    case 1: m.share = Share::DenyAll; break;
    case 2: m.share = Share::DenyWrite; break;
    case 3: m.share = Share::DenyRead; break;
    default: m.share = Share::DenyNone; break;
  }
  return m;
}

std::uint8_t OpenMode::toDos() const {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(access) |
                                   (static_cast<std::uint8_t>(share) << 4));
}

DosCode DosServices::findNext(FindState& state) {
  if (state.next >= state.matches.size()) return DosCode::NoMoreFiles;
  state.current = state.matches[state.next++];
  return DosCode::Ok;
}

}  // namespace qtoss
