// The archiver kinds and the pack and unpack command texts per kind, as the
// configuration sets them. Each text is put in front of the archive and target
// names when an archiver runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qtoss {

enum class ArchiverKind : std::uint8_t { Zip = 1, Arj = 2, Pak = 3, Rar = 4 };

struct ArchiverCommand {
  std::string pack;
  std::string unpack;
  bool operator==(const ArchiverCommand&) const = default;
};

struct ArchiverCommands {
  ArchiverCommand zip{"PKZIP -a", "PKUNZIP -e -o"};
  ArchiverCommand arj{"ARJ a -e -y", "ARJ e -y"};
  ArchiverCommand pak{"PKPAK -a", "PKUNPAK -e -r"};
  ArchiverCommand rar{"RAR a -s -ep1", "RAR e -c- -y"};

  const ArchiverCommand& of(ArchiverKind kind) const {
    switch (kind) {
      case ArchiverKind::Arj: return arj;
      case ArchiverKind::Pak: return pak;
      case ArchiverKind::Rar: return rar;
      case ArchiverKind::Zip: break;
    }
    return zip;
  }
  ArchiverCommand& of(ArchiverKind kind) {
    return const_cast<ArchiverCommand&>(static_cast<const ArchiverCommands&>(*this).of(kind));
  }
  bool operator==(const ArchiverCommands&) const = default;
};

}  // namespace qtoss
